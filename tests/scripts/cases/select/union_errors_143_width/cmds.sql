SELECT name, qty FROM items UNION SELECT name, qty FROM v;
