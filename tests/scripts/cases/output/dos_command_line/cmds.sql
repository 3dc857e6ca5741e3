DOS echo one > dos.txt; echo two >> dos.txt
CREATE TABLE t (a CHAR);
