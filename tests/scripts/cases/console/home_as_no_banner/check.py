"""A shell turns a lone ~ into the home directory: that spelling of the
no-banner switch must work too, and any other first argument shows the
banner."""
import os
import subprocess
import sys

dorn = sys.argv[1]
home = os.getcwd()
env = dict(os.environ, HOME=home)


def run(arg):
    p = subprocess.run([dorn, arg], input=b"exit;\n", stdout=subprocess.PIPE,
                       env=env, timeout=30)
    return p.stdout


if b"DORN VERSION" in run(home):
    sys.exit("banner shown although argument 1 is the home directory")
if b"DORN VERSION" not in run(home + "/elsewhere"):
    sys.exit("banner missing for an ordinary first argument")
