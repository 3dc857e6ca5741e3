import os, sys
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from catlib import *

expect_no_error()
expect_empty_table('all_types.dbf', [('C1','C',1,0),('C2','C',254,0),('N1','N',5,0),('N2','N',19,2),('D1','N',5,0),('D2','N',7,3),('I1','N',10,0),('I2','N',10,0),('S1','N',5,0),('R1','N',10,2),('F1','N',10,3),('F2','N',12,9),('P1','N',10,3),('DT','D',8,0),('DT2','D',8,0),('L1','L',1,0),('L2','L',1,0)])
