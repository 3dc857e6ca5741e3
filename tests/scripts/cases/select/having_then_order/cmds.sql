SELECT c.name, COUNT(o.amount) FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name HAVING COUNT(o.amount) > 1 ORDER BY c.name DESC;
SELECT o.cust, SUM(o.amount) total FROM orders o GROUP BY o.cust HAVING SUM(o.amount) >= 20 ORDER BY total;
