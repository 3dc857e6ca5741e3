SELECT name FROM items ORDER BY items. ;
