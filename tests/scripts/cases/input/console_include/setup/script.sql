DOS touch from_script
help;
DOS touch never
