SELECT name FROM items WHERE qty > 100;
