SELECT c.name, SUM(o.amount) FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name;
SELECT c.name, SUM(o.amount), COUNT(o.amount), MAX(o.amount) FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name ORDER BY c.name DESC;
SELECT cust, COUNT(*), SUM(amount) FROM orders GROUP BY cust;
SELECT c.name, SUM(o.amount) total FROM cust c, orders o WHERE c.id = o.cust GROUP BY c.name ORDER BY total DESC;
