EDIT  made.txt;
CREATE TABLE t (a CHAR);
