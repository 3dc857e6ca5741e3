SELECT name FROM items WHERE name IS NULL;
SELECT qty, born FROM items WHERE qty IS NULL;
SELECT COUNT(*) FROM items WHERE qty IS NULL;
