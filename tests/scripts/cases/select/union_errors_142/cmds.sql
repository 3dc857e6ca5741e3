SELECT name, qty FROM items UNION name FROM u;
