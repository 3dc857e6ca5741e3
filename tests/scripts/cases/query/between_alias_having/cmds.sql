-- BETWEEN tests its whole left operand, the alias of a computed item in
-- WHERE is the item's value, HAVING converts a date literal, and COUNT(*)
-- over a join of tables that share a column name names no column.
CREATE TABLE emp (id NUMERIC(4), name CHAR(8), dept CHAR(3), pay NUMERIC(7,2), born DATE, n NUMERIC(4));
INSERT INTO emp VALUES (1, 'Smith', 'ops', 1200.50, '03/15/60', 1);
INSERT INTO emp VALUES (2, 'Smythe', 'dev', 2000, '12/31/91', 3);
INSERT INTO emp VALUES (3, 'Jones', 'dev', 950, '01/01/92', 6);
INSERT INTO emp VALUES (4, 'Brown', NULL, NULL, NULL, 10);
INSERT INTO emp VALUES (5, 'Adams', 'ops', -0.5, '07/04/76', 2);
SELECT name FROM emp WHERE n * 2 BETWEEN 4 AND 12;
SELECT name FROM emp WHERE id + 1 NOT BETWEEN 3 AND 5;
SELECT name FROM emp WHERE 'k' BETWEEN name AND dept;
SELECT name FROM emp WHERE n - 5 BETWEEN -4 AND 1 AND dept = 'ops';
SELECT name FROM emp WHERE pay NOT BETWEEN n * 100 AND 1500;
SELECT name, pay + 1000 p2 FROM emp WHERE p2 < 1000;
SELECT name, pay + 1000 p2 FROM emp WHERE p2 BETWEEN 1000 AND 2500 ORDER BY p2;
SELECT name, pay p FROM emp WHERE p < 1000;
SELECT dept, MAX(born) FROM emp GROUP BY dept HAVING MAX(born) > '01/01/90';
SELECT dept, MIN(born) FROM emp GROUP BY dept HAVING MIN(born) < '01/01/1970';
SELECT born FROM emp GROUP BY born HAVING born = '12/31/91';
CREATE TABLE dept (id NUMERIC(4), boss NUMERIC(4));
INSERT INTO dept VALUES (1, 2);
INSERT INTO dept VALUES (3, 5);
INSERT INTO dept VALUES (9, 1);
SELECT COUNT(*) FROM emp a, dept b WHERE a.id = b.id;
SELECT COUNT(*) FROM dept, emp;
SELECT dept, MAX(born) FROM emp GROUP BY dept HAVING MAX(born) > '02/30/90';
