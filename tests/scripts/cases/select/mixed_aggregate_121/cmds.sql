SELECT name, SUM(qty) FROM items;
