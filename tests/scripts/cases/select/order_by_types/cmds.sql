SELECT name, qty FROM items ORDER BY qty;
SELECT name, qty FROM items WHERE qty BETWEEN -5 AND 20 ORDER BY qty DESC, name;
SELECT name FROM items WHERE name LIKE 'nectarine%' ORDER BY name DESC;
SELECT name n, born FROM items ORDER BY born DESC, n;
