-- Conditions far past 300 cells: a long OR, IN lists of hundreds of
-- values and uncorrelated IN subqueries of eighty rows.
CREATE TABLE t (a CHAR(4), m NUMERIC(4));
INSERT INTO t VALUES ('r1', 1);
INSERT INTO t VALUES ('r2', 2);
INSERT INTO t VALUES ('r3', 3);
INSERT INTO t VALUES ('r4', 4);
INSERT INTO t VALUES ('r5', 5);
INSERT INTO t VALUES ('r6', 6);
INSERT INTO t VALUES ('r7', 7);
INSERT INTO t VALUES ('r8', 8);
INSERT INTO t VALUES ('r9', 9);
INSERT INTO t VALUES ('r10', 10);
INSERT INTO t VALUES ('r11', 11);
INSERT INTO t VALUES ('r12', 12);
INSERT INTO t VALUES ('r13', 13);
INSERT INTO t VALUES ('r14', 14);
INSERT INTO t VALUES ('r15', 15);
INSERT INTO t VALUES ('r16', 16);
INSERT INTO t VALUES ('r17', 17);
INSERT INTO t VALUES ('r18', 18);
INSERT INTO t VALUES ('r19', 19);
INSERT INTO t VALUES ('r20', 20);
INSERT INTO t VALUES ('r21', 21);
INSERT INTO t VALUES ('r22', 22);
INSERT INTO t VALUES ('r23', 23);
INSERT INTO t VALUES ('r24', 24);
INSERT INTO t VALUES ('r25', 25);
INSERT INTO t VALUES ('r26', 26);
INSERT INTO t VALUES ('r27', 27);
INSERT INTO t VALUES ('r28', 28);
INSERT INTO t VALUES ('r29', 29);
INSERT INTO t VALUES ('r30', 30);
INSERT INTO t VALUES ('r31', 31);
INSERT INTO t VALUES ('r32', 32);
INSERT INTO t VALUES ('r33', 33);
INSERT INTO t VALUES ('r34', 34);
INSERT INTO t VALUES ('r35', 35);
INSERT INTO t VALUES ('r36', 36);
INSERT INTO t VALUES ('r37', 37);
INSERT INTO t VALUES ('r38', 38);
INSERT INTO t VALUES ('r39', 39);
INSERT INTO t VALUES ('r40', 40);
INSERT INTO t VALUES ('r41', 41);
INSERT INTO t VALUES ('r42', 42);
INSERT INTO t VALUES ('r43', 43);
INSERT INTO t VALUES ('r44', 44);
INSERT INTO t VALUES ('r45', 45);
INSERT INTO t VALUES ('r46', 46);
INSERT INTO t VALUES ('r47', 47);
INSERT INTO t VALUES ('r48', 48);
INSERT INTO t VALUES ('r49', 49);
INSERT INTO t VALUES ('r50', 50);
INSERT INTO t VALUES ('r51', 51);
INSERT INTO t VALUES ('r52', 52);
INSERT INTO t VALUES ('r53', 53);
INSERT INTO t VALUES ('r54', 54);
INSERT INTO t VALUES ('r55', 55);
INSERT INTO t VALUES ('r56', 56);
INSERT INTO t VALUES ('r57', 57);
INSERT INTO t VALUES ('r58', 58);
INSERT INTO t VALUES ('r59', 59);
INSERT INTO t VALUES ('r60', 60);
INSERT INTO t VALUES ('r61', 61);
INSERT INTO t VALUES ('r62', 62);
INSERT INTO t VALUES ('r63', 63);
INSERT INTO t VALUES ('r64', 64);
INSERT INTO t VALUES ('r65', 65);
INSERT INTO t VALUES ('r66', 66);
INSERT INTO t VALUES ('r67', 67);
INSERT INTO t VALUES ('r68', 68);
INSERT INTO t VALUES ('r69', 69);
INSERT INTO t VALUES ('r70', 70);
INSERT INTO t VALUES ('r71', 71);
INSERT INTO t VALUES ('r72', 72);
INSERT INTO t VALUES ('r73', 73);
INSERT INTO t VALUES ('r74', 74);
INSERT INTO t VALUES ('r75', 75);
INSERT INTO t VALUES ('r76', 76);
INSERT INTO t VALUES ('r77', 77);
INSERT INTO t VALUES ('r78', 78);
INSERT INTO t VALUES ('r79', 79);
INSERT INTO t VALUES ('r80', 80);
SELECT a FROM t WHERE m = 1
 OR m = 2
 OR m = 3
 OR m = 4
 OR m = 5
 OR m = 6
 OR m = 7
 OR m = 8
 OR m = 9
 OR m = 10
 OR m = 11
 OR m = 12
 OR m = 13
 OR m = 14
 OR m = 15
 OR m = 16
 OR m = 17
 OR m = 18
 OR m = 19
 OR m = 20
 OR m = 21
 OR m = 22
 OR m = 23
 OR m = 24
 OR m = 25
 OR m = 26
 OR m = 27
 OR m = 28
 OR m = 29
 OR m = 30
 OR m = 31
 OR m = 32
 OR m = 33
 OR m = 34
 OR m = 35
 OR m = 36
 OR m = 37
 OR m = 38
 OR m = 39
 OR m = 40
 OR m = 41
 OR m = 42
 OR m = 43
 OR m = 44
 OR m = 45
 OR m = 46
 OR m = 47
 OR m = 48
 OR m = 49
 OR m = 50
 OR m = 51
 OR m = 79;
SELECT a FROM t WHERE m IN (3, 10, 17, 24, 31, 38, 45, 52, 59, 66, 73, 80, 87, 94, 101, 108, 115, 122, 129, 136, 143, 150, 157, 164, 171, 178, 185, 192, 199, 206, 213, 220, 227, 234, 241, 248, 255, 262, 269, 276, 283, 290, 297, 304, 311, 318, 325, 332, 339, 346, 353, 360, 367, 374, 381, 388, 395, 402, 409, 416, 423, 430, 437, 444, 451, 458, 465, 472, 479, 486, 493, 500, 507, 514, 521, 528, 535, 542, 549, 556, 563, 570, 577, 584, 591, 598);
SELECT a FROM t WHERE a NOT IN ('r2', 'r3', 'r4', 'r5', 'r6', 'r7', 'r8', 'r9', 'r10', 'r11', 'r12', 'r13', 'r14', 'r15', 'r16', 'r17', 'r18', 'r19', 'r20', 'r21', 'r22', 'r23', 'r24', 'r25', 'r26', 'r27', 'r28', 'r29', 'r30', 'r31', 'r32', 'r33', 'r34', 'r35', 'r36', 'r37', 'r38', 'r39', 'r40', 'r41', 'r42', 'r43', 'r44', 'r45', 'r46', 'r47', 'r48', 'r49', 'r50', 'r51', 'r52', 'r53', 'r54', 'r55', 'r56', 'r57', 'r58', 'r59', 'r60', 'r61', 'r62', 'r63', 'r64', 'r65', 'r66', 'r67', 'r68', 'r69', 'r70', 'r71', 'r72', 'r73', 'r74', 'r75', 'r76', 'r77', 'r78', 'r79', 'r80', 'r81', 'r82', 'r83', 'r84', 'r85', 'r86', 'r87', 'r88', 'r89', 'r90', 'r91', 'r92', 'r93', 'r94', 'r95', 'r96', 'r97', 'r98', 'r99', 'r100', 'r101', 'r102', 'r103', 'r104', 'r105', 'r106', 'r107', 'r108', 'r109', 'r110', 'r111', 'r112', 'r113', 'r114', 'r115', 'r116', 'r117', 'r118', 'r119', 'r120', 'r121', 'r122', 'r123', 'r124', 'r125', 'r126', 'r127', 'r128', 'r129', 'r130', 'r131', 'r132', 'r133', 'r134', 'r135', 'r136', 'r137', 'r138', 'r139', 'r140', 'r141', 'r142', 'r143', 'r144', 'r145', 'r146', 'r147', 'r148', 'r149', 'r150', 'r151', 'r152', 'r153', 'r154', 'r155', 'r156', 'r157', 'r158', 'r159', 'r160', 'r161', 'r162', 'r163', 'r164', 'r165', 'r166', 'r167', 'r168', 'r169', 'r170', 'r171', 'r172', 'r173', 'r174', 'r175', 'r176', 'r177', 'r178', 'r179', 'r180', 'r181', 'r182', 'r183', 'r184', 'r185', 'r186', 'r187', 'r188', 'r189', 'r190', 'r191', 'r192', 'r193', 'r194', 'r195', 'r196', 'r197', 'r198', 'r199', 'r200', 'r201', 'r202', 'r203', 'r204', 'r205', 'r206', 'r207', 'r208', 'r209', 'r210', 'r211', 'r212', 'r213', 'r214', 'r215', 'r216', 'r217', 'r218', 'r219', 'r220', 'r221', 'r222', 'r223', 'r224', 'r225', 'r226', 'r227', 'r228', 'r229', 'r230', 'r231', 'r232', 'r233', 'r234', 'r235', 'r236', 'r237', 'r238', 'r239', 'r240', 'r241', 'r242', 'r243', 'r244', 'r245', 'r246', 'r247', 'r248', 'r249', 'r250', 'r251', 'r252', 'r253', 'r254', 'r255', 'r256', 'r257', 'r258', 'r259', 'r260', 'r261', 'r262', 'r263', 'r264', 'r265', 'r266', 'r267', 'r268', 'r269', 'r270', 'r271', 'r272', 'r273', 'r274', 'r275', 'r276', 'r277', 'r278', 'r279', 'r280', 'r281', 'r282', 'r283', 'r284', 'r285', 'r286', 'r287', 'r288', 'r289', 'r290', 'r291', 'r292', 'r293', 'r294', 'r295', 'r296', 'r297', 'r298', 'r299', 'r300', 'r301', 'r302', 'r303', 'r304', 'r305', 'r306', 'r307', 'r308', 'r309', 'r310', 'r311', 'r312', 'r313', 'r314', 'r315', 'r316', 'r317', 'r318', 'r319', 'r320', 'r321', 'r322', 'r323', 'r324', 'r325', 'r326', 'r327', 'r328', 'r329', 'r330', 'r331', 'r332', 'r333', 'r334', 'r335', 'r336', 'r337', 'r338', 'r339', 'r340', 'r341', 'r342', 'r343', 'r344', 'r345', 'r346', 'r347', 'r348', 'r349', 'r350', 'r351', 'r352', 'r353', 'r354', 'r355', 'r356', 'r357', 'r358', 'r359', 'r360', 'r361', 'r362', 'r363', 'r364', 'r365', 'r366', 'r367', 'r368', 'r369', 'r370', 'r371', 'r372', 'r373', 'r374', 'r375', 'r376', 'r377', 'r378', 'r379', 'r380', 'r381', 'r382', 'r383', 'r384', 'r385', 'r386', 'r387', 'r388', 'r389', 'r390', 'r391', 'r392', 'r393', 'r394', 'r395', 'r396', 'r397', 'r398', 'r399', 'r400', 'r401', 'r402', 'r403', 'r404', 'r405', 'r406', 'r407', 'r408', 'r409', 'r410', 'r411', 'r412', 'r413', 'r414', 'r415', 'r416', 'r417', 'r418', 'r419', 'r420', 'r421', 'r422', 'r423', 'r424', 'r425', 'r426', 'r427', 'r428', 'r429', 'r430', 'r431', 'r432', 'r433', 'r434', 'r435', 'r436', 'r437', 'r438', 'r439', 'r440', 'r441', 'r442', 'r443', 'r444', 'r445', 'r446', 'r447', 'r448', 'r449', 'r450', 'r451', 'r452', 'r453', 'r454', 'r455', 'r456', 'r457', 'r458', 'r459', 'r460', 'r461', 'r462', 'r463', 'r464', 'r465', 'r466', 'r467', 'r468', 'r469', 'r470', 'r471', 'r472', 'r473', 'r474', 'r475', 'r476', 'r477', 'r478', 'r479', 'r480', 'r481', 'r482', 'r483', 'r484', 'r485', 'r486', 'r487', 'r488', 'r489', 'r490', 'r491', 'r492', 'r493', 'r494', 'r495', 'r496', 'r497', 'r498', 'r499');
SELECT COUNT(*) FROM t WHERE m IN (SELECT m FROM t WHERE m > 10);
SELECT a FROM t WHERE m NOT IN (SELECT m FROM t u WHERE u.m > 3);
SELECT a FROM t WHERE m * 2 > ALL (SELECT m FROM t WHERE m < 70) AND m < 79;
