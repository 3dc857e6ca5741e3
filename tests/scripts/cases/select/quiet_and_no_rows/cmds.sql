SELECT name FROM items WHERE qty > 100;
SELECT name FROM items WHERE qty = 3;
