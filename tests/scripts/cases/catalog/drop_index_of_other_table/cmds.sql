DROP INDEX uidx ON t;
