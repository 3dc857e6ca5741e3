SELECT name, born FROM items WHERE qty = 3 REDIRECTTO out1;
DATEFORMAT 'DD.MM.YYYY';
SELECT name, born FROM items WHERE qty = 3 REDIRECTTO 'out2.lst';
SELECT name, born FROM items WHERE born IS NULL;
