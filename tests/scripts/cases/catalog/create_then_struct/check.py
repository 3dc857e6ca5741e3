import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from catlib import *

expect_no_error()
expect_empty_table('t.dbf', [('A','C',10,0),('B','N',8,2),('D','D',8,0)])
import dbfread
t = dbfread.DBF('t.dbf')
got = [(f.name, f.type, f.length, f.decimal_count) for f in t.fields]
if got != [('A','C',10,0),('B','N',8,2),('D','D',8,0)]: fail(f'dbfread sees {got}')
if list(t) != []: fail('rows in a new table')
