SELECT c, a / b, a + b * 2 FROM calc;
SELECT SUM(a * 2) FROM calc;
