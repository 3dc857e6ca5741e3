COPYOUT out1;
SELECT name FROM items WHERE qty = 3;
SELECT name FROM items WHERE qty = 20;
COPYALL log1;
SELECT name, qty FROM items WHERE qty < -5;
SELECT name FROM items WHERE qty = 20 REDIRECTTO own;
COPYALL;
SELECT COUNT(*) FROM items;
