SELECT name FROM items ORDER name;
