SELECT cust, SUM(amount) FROM orders GROUP BY cust HAVING SUM(amount > 1;
