"""The Debian package as dpkg, systemd and lintian see it, made by CPack from the programs
already built (usage: package_test.py BUILD_DIR)."""

import glob
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

BUILD = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else os.environ["LEVELWATCH_BUILD_DIR"]
UNIT = "lib/systemd/system/OstrelService1.service"
SETTINGS = "etc/ostrel/levelwatch.ini"


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kwargs).stdout


def unit_lines(text):
    return [l for l in text.splitlines() if l and not l.startswith("#")]


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="levelwatch-package-")
        out = os.path.join(cls.tmp.name, "out")
        run("cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake"),
            cwd=BUILD)
        debs = glob.glob(os.path.join(out, "*.deb"))
        assert len(debs) == 1, debs
        cls.deb = debs[0]
        cls.root = os.path.join(cls.tmp.name, "root")
        run("dpkg-deb", "-x", cls.deb, cls.root)
        cls.control = os.path.join(cls.tmp.name, "control")
        run("dpkg-deb", "-e", cls.deb, cls.control)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def field(self, name):
        return run("dpkg-deb", "-f", self.deb, name).strip()

    def test_name_version_and_computed_dependencies(self):
        version = self.field("Version")
        self.assertEqual(os.path.basename(self.deb), f"levelwatch_{version}_amd64.deb")
        depends = [d.strip().split(" ")[0] for d in self.field("Depends").split(",")]
        # From the binaries by dpkg-shlibdeps, and the two the maintainer scripts need.
        for package in ["libc6", "libstdc++6", "libqt6core6", "libqt6widgets6", "libqt6serialport6",
                        "libqt6charts6", "libcurl4", "libmosquitto1", "libsodium23",
                        "libmicrohttpd12", "adduser", "init-system-helpers"]:
            self.assertIn(package, depends)

    def test_files_owners_and_modes(self):
        listing = {}
        for line in run("dpkg-deb", "-c", self.deb).splitlines():
            mode, owner, _size, _date, _time, path = line.split(None, 5)
            if not mode.startswith("d"):
                listing[path.removeprefix("./")] = (mode, owner)
        programs = {f"usr/bin/{p}": ("-rwxr-xr-x", "root/root")
                    for p in ["OstrelService", "Levelwatch", "ostrel-sim"]}
        documents = {p: ("-rw-r--r--", "root/root") for p in [
            UNIT, "usr/share/applications/levelwatch.desktop",
            "usr/share/icons/hicolor/scalable/apps/levelwatch.svg",
            "usr/share/man/man8/OstrelService.8.gz", "usr/share/man/man1/Levelwatch.1.gz",
            "usr/share/man/man1/ostrel-sim.1.gz", "usr/share/doc/levelwatch/copyright",
            "usr/share/doc/levelwatch/changelog.gz", "usr/share/doc/levelwatch/README.md.gz",
            "usr/share/lintian/overrides/levelwatch"]}
        # Root's alone until postinst gives it to group ostrel: it will hold the SMTP password.
        expected = programs | documents | {SETTINGS: ("-rw-r-----", "root/root")}
        self.assertEqual(listing, expected)
        for program in programs:
            self.assertNotIn("with debug_info", run("file", os.path.join(self.root, program)))

    def test_conffiles_and_maintainer_scripts(self):
        with open(os.path.join(self.control, "conffiles")) as f:
            self.assertEqual(f.read().split(), ["/" + SETTINGS])
        for script in ["postinst", "prerm", "postrm"]:
            path = os.path.join(self.control, script)
            self.assertTrue(os.stat(path).st_mode & stat.S_IXUSR, script)
            run("sh", "-n", path)
            with open(path) as f:
                text = f.read()
            self.assertIn("set -e", text)
            self.assertIn("OstrelService1.service", text)

    def test_unit_is_hardened(self):
        with open(os.path.join(self.root, UNIT)) as f:
            lines = unit_lines(f.read())
        for line in ["ExecStart=\"/usr/bin/OstrelService\"", "User=ostrel", "Group=ostrel",
                     "SupplementaryGroups=dialout", "NoNewPrivileges=yes", "ProtectSystem=strict",
                     "ProtectHome=yes", "PrivateTmp=yes", "CapabilityBoundingSet=",
                     "AmbientCapabilities=", "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6",
                     "SystemCallFilter=@system-service", "Environment=OSTREL_HOME=/var/lib/ostrel"]:
            self.assertIn(line, lines)
        writable = [l for l in lines if l.startswith("ReadWritePaths=")]
        self.assertEqual(writable, ["ReadWritePaths=/var/lib/ostrel -/etc/ostrel"])

    def test_systemd_accepts_the_unit_and_rates_it_ok(self):
        unit = os.path.join(self.root, UNIT)
        # The unit in the package's root, beside this system's units for the targets it needs:
        # systemd's parser also finds the packaged program there.
        system_root = os.path.join(self.tmp.name, "system")
        run("cp", "-a", self.root, system_root)
        run("cp", "-an", "/lib/systemd/system/.", os.path.join(system_root, "lib/systemd/system"))
        said = subprocess.run(["systemd-analyze", "verify", "--man=no", f"--root={system_root}",
                               "/" + UNIT], capture_output=True, text=True)
        self.assertEqual((said.returncode, said.stdout + said.stderr), (0, ""))
        report = run("systemd-analyze", "security", "--offline=yes", "--no-pager", unit)
        score = re.search(r"Overall exposure level for OstrelService1.service: (\d+\.\d+) (\w+)",
                          report)
        self.assertIsNotNone(score, report)
        self.assertLessEqual(float(score.group(1)), 2.0, report)
        self.assertEqual(score.group(2), "OK")

    def test_install_writes_the_packaged_unit(self):
        # OstrelService INSTALL of the packaged program, as another user, into a folder of the
        # test's own: the same unit but for the program's path and the account.
        units = os.path.join(self.tmp.name, "units")
        os.mkdir(units)
        program = os.path.join(self.root, "usr/bin/OstrelService")
        run(program, "INSTALL", "SILENT", "USER=root",
            env=dict(os.environ, OSTREL_UNIT_DIR=units, OSTREL_SYSTEMCTL="/bin/true"))
        with open(os.path.join(units, "OstrelService1.service")) as f:
            installed = f.read()
        with open(os.path.join(self.root, UNIT)) as f:
            packaged = f.read()
        packaged = (packaged.replace('"/usr/bin/OstrelService"', f'"{program}"')
                    .replace("User=ostrel", "User=root").replace("Group=ostrel", "Group=root"))
        self.assertEqual(installed, packaged)

    def test_lintian_finds_no_errors_or_warnings(self):
        # Warnings kept on purpose are overridden in the package, with the reason.
        said = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                              capture_output=True, text=True)
        self.assertEqual(said.returncode, 0, said.stdout + said.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
