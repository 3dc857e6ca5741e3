SELECT name, qty, price, born FROM items;
SELECT name FROM items WHERE qty > 100;
SELECT * FROM items WHERE qty = 3;
