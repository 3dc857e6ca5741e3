SELECT SUM(qty), COUNT(qty), AVG(qty), MIN(qty), MAX(qty) FROM items;
SELECT COUNT(born), MIN(born), MAX(born), COUNT(name), MIN(name) FROM items;
SELECT COUNT(amount) FROM orders WHERE amount IS NULL;
SELECT SUM(price) FROM items WHERE price IS NULL;
