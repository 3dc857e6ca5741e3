-- A subquery whose first item is an aggregate (it has no GROUP BY) is one
-- row even over no rows: its COUNT is 0, its SUM, MIN and MAX are NULL.
CREATE TABLE emp (id NUMERIC(4), name CHAR(8), pay NUMERIC(7,2));
INSERT INTO emp VALUES (1, 'Smith', 1200.50);
INSERT INTO emp VALUES (2, 'Smythe', 2000);
INSERT INTO emp VALUES (3, 'Jones', 950);
INSERT INTO emp VALUES (4, 'Brown', NULL);
INSERT INTO emp VALUES (5, 'Adams', -0.5);
CREATE TABLE dept (id NUMERIC(4), boss NUMERIC(4), top CHAR(8));
INSERT INTO dept VALUES (1, 2, 'x');
INSERT INTO dept VALUES (2, 5, NULL);
SELECT name FROM emp e WHERE 0 = (SELECT COUNT(*) FROM dept d WHERE d.boss = e.id);
SELECT name FROM emp e WHERE 1 > (SELECT COUNT(top) FROM dept d WHERE d.boss = e.id);
SELECT name FROM emp WHERE 0 = (SELECT COUNT(*) FROM dept WHERE boss = 99);
SELECT name FROM emp e WHERE e.id NOT IN (SELECT MIN(boss) FROM dept d WHERE d.boss = e.id);
SELECT name FROM emp WHERE id NOT IN (SELECT MAX(boss) FROM dept WHERE boss = 99);
SELECT name FROM emp WHERE pay < ALL (SELECT SUM(pay) FROM emp WHERE id > 99);
SELECT name FROM emp WHERE id NOT IN (SELECT boss FROM dept WHERE boss = 99);
