CREATE TABLE t (x CHAR(6), y NUMERIC(4));
INSERT INTO t VALUES ('one', 1);
INSERT INTO t VALUES ('two', 2);
INSERT INTO t VALUES ('three', 3);
create view v (a, b) as select x, y from t
  WHERE y > 1;
CREATE VIEW Plain AS SELECT x FROM t WHERE y < 3;
EXPORT v REDIRECTTO fromview;
CREATE CLONE both AS SELECT a, b, x FROM v, plain WHERE a = x;
CREATE CLONE self AS SELECT p.x, q.x other FROM plain p, PLAIN q WHERE p.x < q.x;
CREATE VIEW w AS SELECT a FROM v WHERE b > 2;
CREATE CLONE nested AS SELECT w.a, v.b FROM w, v WHERE w.a = v.a;
DROP VIEW plain;
