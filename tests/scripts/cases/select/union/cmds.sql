SELECT name, qty FROM items WHERE qty = 3 UNION SELECT name, qty FROM u;
SELECT name, qty FROM u UNION SELECT name, qty FROM u ORDER BY name;
