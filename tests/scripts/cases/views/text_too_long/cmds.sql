-- A view file is read back in one piece of at most 999 characters: a view
-- of exactly 999 is kept and used, one of more is refused (error 67)
-- and leaves no file.  The first failure ends the batch run.
CREATE TABLE t (x CHAR(6), y NUMERIC(4));
INSERT INTO t VALUES ('one', 1);
INSERT INTO t VALUES ('many', 300);
CREATE VIEW edge AS SELECT x FROM t
WHERE y = 1
   OR y = 1000
   OR y = 1001
   OR y = 1002
   OR y = 1003
   OR y = 1004
   OR y = 1005
   OR y = 1006
   OR y = 1007
   OR y = 1008
   OR y = 1009
   OR y = 1010
   OR y = 1011
   OR y = 1012
   OR y = 1013
   OR y = 1014
   OR y = 1015
   OR y = 1016
   OR y = 1017
   OR y = 1018
   OR y = 1019
   OR y = 1020
   OR y = 1021
   OR y = 1022
   OR y = 1023
   OR y = 1024
   OR y = 1025
   OR y = 1026
   OR y = 1027
   OR y = 1028
   OR y = 1029
   OR x = 'pppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppppp'
   OR x = 'qqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqqq'
   OR x = 'rrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrrr'
   OR x = 'ssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssssss'
   OR x = 'ttttttttttttttttttttttttttttttttttttttttttttttttttttttt';
CREATE CLONE fromedge AS SELECT x FROM edge;
CREATE VIEW big AS SELECT x FROM t WHERE y IN (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173, 174, 175, 176, 177, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 231, 232, 233, 234, 235, 236, 237, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255, 256, 257, 258, 259, 260, 261, 262, 263, 264, 265, 266, 267, 268, 269, 270, 271, 272, 273, 274, 275, 276, 277, 278, 279, 280, 281, 282, 283, 284, 285, 286, 287, 288, 289, 290, 291, 292, 293, 294, 295, 296, 297, 298, 299, 300);
CREATE VIEW after AS SELECT x FROM t;
