SELECT name FROM items ORDER BY qty;
