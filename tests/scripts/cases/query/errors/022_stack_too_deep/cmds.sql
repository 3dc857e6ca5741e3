CREATE TABLE t (a CHAR(4), n NUMERIC(6,2), d DATE, m NUMERIC(4,0));
INSERT INTO t VALUES ('ab', 1.5, '12/31/91', 3);
SELECT a FROM t WHERE m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
 OR (m = 1
)))))))))))))))))));
