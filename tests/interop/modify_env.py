"""A scratch directory in which the dorn binary runs command files (batch
mode, quiet), for the tests of INSERT, UPDATE, DELETE and CREATE INDEX."""
import os
import resource
import shutil
import signal
import subprocess
import tempfile


class Env:
    def __init__(self, build_dir):
        self.build_dir = os.path.abspath(build_dir)
        self.dorn = os.path.join(self.build_dir, "dorn")
        self.dir = tempfile.mkdtemp(prefix="dorn-modify-")
        self.public_dorn = None

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        if self.public_dorn:
            shutil.rmtree(os.path.dirname(self.public_dorn), ignore_errors=True)

    def dorn_for_everyone(self):
        """A copy of the program and its message file in a directory that
        every user may read: the checkout itself may lie where only its
        owner can enter, and the other user must still find DORNENG.ERR."""
        if self.public_dorn is None:
            bin_dir = tempfile.mkdtemp(prefix="dorn-bin-")
            os.chmod(bin_dir, 0o755)
            for name in ("dorn", "DORNENG.ERR"):
                shutil.copy2(os.path.join(self.build_dir, name), bin_dir)
                os.chmod(os.path.join(bin_dir, name), 0o755)
            self.public_dorn = os.path.join(bin_dir, "dorn")
        return self.public_dorn

    def path(self, name):
        return os.path.join(self.dir, name)

    def run(self, sql, as_other_user=False, file_size_limit=None, file_faults=None,
            environment_extra=None):
        """Runs sql; returns (messages, error report, exit status).  The
        error report is empty when no statement failed.  as_other_user runs
        the program as user nobody when the tests run as root (for whom no
        file is read-only); the directory is then opened to everyone.
        file_size_limit makes every write past that many bytes of a file
        fail, as on a full disk.  file_faults ("rename:1", "write:3") makes
        the program's own failure seam fail that file operation of the run;
        self.faults_fired then tells how many operations the seam failed.
        environment_extra: further variables for the program's environment."""
        with open(self.path("cmds.sql"), "w", encoding="cp437") as f:
            f.write(sql)
        for name in ("msgs.txt", "errs.txt"):
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        command = [self.dorn, "~", "cmds.sql", "msgs.txt", "errs.txt", "", "1"]
        if as_other_user and os.geteuid() == 0:
            os.chmod(self.dir, 0o777)
            command = (["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                        self.dorn_for_everyone()] + command[1:])
        def limit_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (file_size_limit, file_size_limit))

        environment = dict(os.environ)
        environment.pop("DORN_FILE_FAULTS", None)
        if file_faults:
            environment["DORN_FILE_FAULTS"] = file_faults
        environment.update(environment_extra or {})

        p = subprocess.run(command, env=environment,
                           cwd=self.dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=300, preexec_fn=limit_files if file_size_limit else None)
        self.faults_fired = None
        # What the statements showed on the screen (query results).
        self.screen = p.stdout.decode("cp437")
        for line in p.stderr.decode(errors="replace").splitlines():
            if line.startswith("file faults fired: "):
                self.faults_fired = int(line.split(": ")[1])
        return self.read("msgs.txt"), self.read("errs.txt"), p.returncode

    def read(self, name):
        """The text of a file of the directory, "" when there is none."""
        if not os.path.exists(self.path(name)):
            return ""
        with open(self.path(name), encoding="cp437") as f:
            return f.read()

    def files(self, skip):
        """Every file of the directory but those named in skip, by lower-case name."""
        out = {}
        for name in os.listdir(self.dir):
            if name not in skip:
                with open(self.path(name), "rb") as f:
                    out[name.lower()] = f.read()
        return out

    def put_back(self, saved, skip):
        """Makes the directory hold saved (from files) again, and the files in skip."""
        for name in os.listdir(self.dir):
            if name not in skip:
                os.remove(self.path(name))
        for name, data in saved.items():
            with open(self.path(name), "wb") as f:
                f.write(data)

    def error_number(self, sql):
        """Runs sql, which must fail; returns the number of the report."""
        _, errs, _ = self.run(sql)
        if not errs:
            raise AssertionError("no error reported for:\n" + sql)
        return int(errs.split()[0])
