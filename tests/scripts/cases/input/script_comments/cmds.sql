-- heading comment
-- second line
DOS touch a -- the comment ends the command
DOS touch b;
exit; -- after exit
