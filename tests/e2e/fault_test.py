#!/usr/bin/env python3
"""Fault injection against the real updater (console front end): a server that breaks off in every part of the
response or stalls forever, a connection to a real range-serving server (lighttpd) that breaks mid-body, a
download or extract directory on a small tmpfs that runs full, a read-only target file, kills at every stage.
Each case must end with its documented message and leave the installed application as it was.

Usage: fault_test.py path/to/updater
"""
import contextlib
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import concurrent_cases  # noqa: E402
import update_test  # noqa: E402
from harness import COMPLETE, DOWNLOAD_FAILED, EXTRACT_FAILED, MARKER_SCRIPT, SAVE_FAILED  # noqa: E402
from harness import Server, child_process, unused_port, updater_environment  # noqa: E402

# The suffix of the new archive the updater asks for first; the members in it come with it.
SEEDED_TAIL = 65535 + 22 + 20 + 56
# The archives fetched in part: 60 members of 100 kB, 6 MB (a real update may have 40 MB of 300 members: the
# shape is the same, and each case runs in about a second instead of four, most of it the install).
SEEDED_MEMBERS = 60
SEEDED_MEMBER_SIZE = 100000
SEEDED_CHANGES = {3, 30, 57}


class Lighttpd:
    """Debian's lighttpd serving one directory on 127.0.0.1, for the length of a with-block."""

    def __init__(self, root, work):
        self.root = root
        self.config = os.path.join(work, "lighttpd.conf")

    def __enter__(self):
        self.port = unused_port()
        with open(self.config, "w") as f:
            # Without a type of its own a file is sent as one whose type may still change, with no validator;
            # without the stat cache a file replaced between two requests is seen at once.
            f.write('server.document-root = "%s"\nserver.bind = "127.0.0.1"\nserver.port = %d\n'
                    'server.errorlog = "%s"\nmimetype.assign = (".zip" => "application/zip")\n'
                    'server.stat-cache-engine = "disable"\n' % (self.root, self.port, self.config + ".log"))
        self.process = child_process.start([shutil.which("lighttpd") or "/usr/sbin/lighttpd", "-D", "-f", self.config])
        deadline = time.time() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                return self
            except OSError:
                if time.time() > deadline:
                    child_process.stop(self.process)
                    raise RuntimeError("lighttpd did not start")
                time.sleep(0.05)

    def __exit__(self, *exc):
        child_process.stop(self.process)


class CuttingRelay:
    """Passes connections through to a server; the first response is cut off after `cut` bytes (headers
    included), and on_cut runs before the client may ask again. Keeps every request head. With drop_if_range
    it passes requests on without their If-Range, as a cache that ignores it answers them."""

    def __init__(self, port, cut, on_cut=lambda: None, drop_if_range=False):
        self.target, self.cut, self.on_cut, self.drop_if_range = port, cut, on_cut, drop_if_range
        self.heads = []
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        first = True
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self.relay, args=(client, first), daemon=True).start()
            first = False

    def relay(self, client, cut_this):
        server = socket.create_connection(("127.0.0.1", self.target))
        head = b""
        while b"\r\n\r\n" not in head:
            data = client.recv(65536)
            if not data:
                break
            head += data
        self.heads.append(head.decode("latin-1"))
        if self.drop_if_range:
            head = b"\r\n".join(line for line in head.split(b"\r\n") if not line.lower().startswith(b"if-range:"))
        server.sendall(head)
        sent = 0
        while True:
            data = server.recv(65536)
            if not data:
                break
            if cut_this and self.cut is not None and sent + len(data) >= self.cut:
                client.sendall(data[:self.cut - sent])
                self.on_cut()
                break
            try:
                client.sendall(data)
            except OSError:
                break  # the client left in the middle of the response (it refused a part)
            sent += len(data)
        client.close()
        server.close()

    def close(self):
        self.listener.close()


class RangeRelay:
    """Passes connections through to a server, request by request on kept connections, and keeps every request
    head. before_request(index) runs before the index-th request goes on; with drop_ranges the requests go on
    without Range and If-Range, as to a server that ignores ranges; with cut, the first connection that has
    passed that many response bytes is closed there."""

    def __init__(self, port, before_request=lambda index: None, drop_ranges=False, cut=None):
        self.target, self.before_request, self.drop_ranges, self.cut = port, before_request, drop_ranges, cut
        self.heads = []
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.target))
            for end in (client, server):
                end.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            threading.Thread(target=self.requests, args=(client, server), daemon=True).start()
            threading.Thread(target=self.responses, args=(client, server), daemon=True).start()

    def requests(self, client, server):
        pending = b""
        try:
            while True:
                while b"\r\n\r\n" not in pending:
                    data = client.recv(65536)
                    if not data:
                        return server.shutdown(socket.SHUT_WR)
                    pending += data
                head, pending = pending.split(b"\r\n\r\n", 1)
                with self.lock:
                    self.heads.append(head.decode("latin-1"))
                    index = len(self.heads) - 1
                self.before_request(index)
                if self.drop_ranges:
                    head = b"\r\n".join(line for line in head.split(b"\r\n")
                                         if not line.lower().startswith((b"range:", b"if-range:")))
                server.sendall(head + b"\r\n\r\n")
        except OSError:
            pass

    def responses(self, client, server):
        sent = 0
        try:
            while True:
                data = server.recv(65536)
                if not data:
                    break
                with self.lock:
                    cut, self.cut = (self.cut, None) if self.cut is not None and sent + len(data) >= self.cut else (None, self.cut)
                if cut is not None:
                    client.sendall(data[:cut - sent])
                    break
                client.sendall(data)
                sent += len(data)
        except OSError:
            pass
        for end in (client, server):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            end.close()

    def close(self):
        self.listener.close()


class FaultTest(update_test.UpdateTest):
    # The success and failure cases of the update test are not repeated here.
    @contextlib.contextmanager
    def small_file_system(self, path, size):
        """A tmpfs of size bytes mounted at path (made empty) for the with-block: a real full disk, whose writes
        move part of their bytes before they fail. Needs root."""
        os.makedirs(path, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        if not mounted:
            self.skipTest("cannot mount a tmpfs here (needs root)")
        try:
            yield
        finally:
            subprocess.run(["umount", "-l", path], check=True)

    def assert_no_debris(self):
        for root, dirs, files in os.walk(self.work):
            for name in files:
                self.assertFalse(name.startswith(("~unzip", "~update")) or name.endswith(".part"),
                                 os.path.join(root, name))

    def test_server_breaking_off_is_a_failed_download(self):
        archive = self.standard_archive()
        for part in ("status", "headers", "chunk"):
            with self.subTest(part=part), Server(archive, "--break-in", part) as server:
                err = self.run_updater(server.url())
                self.assertIn(DOWNLOAD_FAILED, err)
                self.assertNotIn(COMPLETE, err)
                self.assertFalse(os.path.exists(os.path.join(self.download, "update.zip")))
                self.assertEqual(os.listdir(self.app), [])

    def test_a_connection_broken_mid_body_is_resumed_from_a_range_serving_server(self):
        root = os.path.join(self.work, "www")
        os.makedirs(root)
        first = self.make_archive({"VERSION": b"2.0\n", "lib/data.bin": os.urandom(400000)}, "www/update.zip")
        changed = self.make_archive({"VERSION": b"3.0\n", "lib/data.bin": os.urandom(300000)}, "changed.zip")

        changed_again = self.make_archive({"VERSION": b"3.1\n", "lib/data.bin": os.urandom(250000)},
                                          "changed_again.zip")

        def replace():
            os.replace(changed, first)
            # The validator follows the change even within the same second.
            os.utime(first, (1e9, 1e9))

        def replace_again():
            os.replace(changed_again, first)
            os.utime(first, (2e9, 2e9))

        cases = [
            # what, bytes the first response is cut at, what happens at the cut, If-Range dropped on the way,
            # installed, requests
            ("whole at first", None, lambda: None, False, b"2.0\n", 1),
            ("cut, then resumed", 150000, lambda: None, False, b"2.0\n", 2),
            ("cut, and the archive changed meanwhile", 150000, replace, False, b"3.0\n", 2),
            # The part of the new version is refused, and the archive asked for whole.
            ("cut, the archive changed, and a cache that ignores If-Range", 150000, replace_again, True, b"3.1\n", 3),
        ]
        with Lighttpd(root, self.work) as server:
            for what, cut, on_cut, drop_if_range, version, requests in cases:
                with self.subTest(what):
                    # Without a previous download, whose archive would be the seed of one fetched in part.
                    if os.path.exists(os.path.join(self.download, "update.zip")):
                        os.remove(os.path.join(self.download, "update.zip"))
                    relay = CuttingRelay(server.port, cut, on_cut, drop_if_range)
                    err = self.run_updater("http://127.0.0.1:%d/update.zip" % relay.port, run_program="none.sh")
                    relay.close()
                    self.assertIn(COMPLETE, err)
                    with open(os.path.join(self.app, "VERSION"), "rb") as f:
                        self.assertEqual(f.read(), version)
                    with open(os.path.join(self.download, "update.zip"), "rb") as f, open(first, "rb") as g:
                        self.assertEqual(f.read(), g.read())
                    self.assertEqual(len(relay.heads), requests, relay.heads)
                    self.assertNotIn("Range:", relay.heads[0])
                    if requests > 1:
                        self.assertIn("\r\nRange: bytes=", relay.heads[1])
                        self.assertIn("\r\nIf-Range: ", relay.heads[1])
                    self.assert_no_debris()

    def seeded_archives(self):
        """A published archive and its next version, in which three members changed and every
        member has a new date, as a build gives it. Of mostly incompressible data, so that the sizes are real."""
        def build(path, changed, date_time):
            random_data = random.Random(7)
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
                for index in range(SEEDED_MEMBERS):
                    data = random_data.randbytes(SEEDED_MEMBER_SIZE)
                    if index in changed:
                        data = os.urandom(SEEDED_MEMBER_SIZE)
                    info = zipfile.ZipInfo("part%d/m%03d.bin" % (index % 5, index), date_time=date_time)
                    info.compress_type = zipfile.ZIP_DEFLATED
                    archive.writestr(info, data)
        old = os.path.join(self.work, "old.zip")
        new = os.path.join(self.work, "new.zip")
        build(old, set(), (2024, 5, 6, 7, 8, 10))
        build(new, SEEDED_CHANGES, (2025, 1, 2, 3, 4, 6))
        return old, new

    def test_an_update_is_fetched_in_part_from_the_previous_download(self):
        root = os.path.join(self.work, "www")
        os.makedirs(root)
        old, new = self.seeded_archives()
        # The unchanged members whose data begin before the new archive's tail (a short stretch is fetched).
        with zipfile.ZipFile(new) as archive:
            tail = os.path.getsize(new) - SEEDED_TAIL
            reusable = sum(1 for index, info in enumerate(archive.infolist())
                           if index not in SEEDED_CHANGES and
                           tail - (info.header_offset + 30 + len(info.filename) + len(info.extra)) >= 128)
        saved = os.path.join(self.download, "update.zip")

        def damage(path):
            # Inside the data of member 20, which the old archive then cannot give.
            with zipfile.ZipFile(path) as archive:
                offset = archive.infolist()[20].header_offset + 200
            with open(path, "r+b") as f:
                f.seek(offset)
                f.write(b"\0" * 16)

        def change_after_the_tail(index):
            if index == 1:
                shutil.copy(old, os.path.join(root, "update.zip"))
                os.utime(os.path.join(root, "update.zip"), (3e9, 3e9))

        cases = [
            # what, relay options, the old archive made so, reused members (None: downloaded whole),
            # the archive served in the end, connections
            ("three members changed", {}, lambda path: None, reusable, new, 1),
            ("a server that ignores ranges", {"drop_ranges": True}, lambda path: None, None, new, 2),
            ("the archive changes after its tail", {"before_request": change_after_the_tail}, lambda path: None,
             None, old, 2),
            ("a connection cut during a range", {"cut": 120000}, lambda path: None, reusable, new, 2),
            ("an old archive damaged on disk", {}, damage, reusable - 1, new, 1),
        ]
        with Lighttpd(root, self.work) as server:
            for what, options, prepare, reused, served, connections in cases:
                with self.subTest(what):
                    shutil.copy(new, os.path.join(root, "update.zip"))
                    os.makedirs(self.download, exist_ok=True)
                    shutil.copy(old, saved)
                    prepare(saved)
                    open(os.path.join(self.download, "updater.log"), "w").close()
                    relay = RangeRelay(server.port, **options)
                    err = self.run_updater("http://127.0.0.1:%d/update.zip" % relay.port, run_program="none.sh")
                    relay.close()
                    self.assertIn(COMPLETE, err)
                    with open(saved, "rb") as f, open(served, "rb") as g:
                        self.assertEqual(f.read(), g.read())
                    self.assert_installed(served)
                    with open(os.path.join(self.download, "updater.log"), encoding="utf-8") as f:
                        log = f.read()
                    self.assertEqual(log.count("connected to"), connections, log)
                    if reused is None:
                        self.assertIn("downloading the whole archive", log)
                    else:
                        line = re.search(r"reused (\d+) of 60 members, .* fetched ([\d.]+) MB in \d+ requests", log)
                        self.assertIsNotNone(line, log)
                        self.assertEqual(int(line.group(1)), reused)
                        self.assertLess(float(line.group(2)) * 1e6, os.path.getsize(new) / 10)
                    self.assert_no_debris()

    def test_interrupt_ends_a_download_from_a_stalled_server(self):
        archive = self.standard_archive()
        with Server(archive, "--stall") as server:
            started = time.time()
            err = self.run_updater(server.url(), interrupt_after=0.5)
        self.assertLess(time.time() - started, 20)
        self.assertNotIn(COMPLETE, err)
        self.assertFalse(os.path.exists(os.path.join(self.download, "update.zip")))
        self.assertFalse(self.started())

    def test_full_file_system_while_saving_keeps_the_previous_download(self):
        archive = self.standard_archive()
        with self.small_file_system(self.download, 130 * 1024):
            previous = os.path.join(self.download, "update.zip")
            with open(previous, "wb") as f:
                f.write(b"previous download")
            with Server(archive) as server:
                err = self.run_updater(server.url())
            self.assertIn(SAVE_FAILED, err)
            with open(previous, "rb") as f:
                self.assertEqual(f.read(), b"previous download")
            self.assert_no_debris()
            # Asked while the log is still there to say it.
            self.assertFalse(self.started())
        self.assertEqual(os.listdir(self.app), [])

    def test_full_file_system_while_extracting_leaves_old_files_whole(self):
        old = b"old version\n" * 10
        # Compresses well: the saved archive is small, the member large.
        archive = self.make_archive({"lib-data.bin": b"new data " * 200000, "start.sh": MARKER_SCRIPT})
        with self.small_file_system(self.app, 512 * 1024):
            with open(os.path.join(self.app, "lib-data.bin"), "wb") as f:
                f.write(old)
            with Server(archive) as server:
                err = self.run_updater(server.url())
            self.assertIn(EXTRACT_FAILED, err)
            self.assert_no_debris()
            with open(os.path.join(self.app, "lib-data.bin"), "rb") as f:
                self.assertEqual(f.read(), old)
            self.assertEqual(os.listdir(self.app), ["lib-data.bin"])
        self.assertFalse(self.started())

    def test_read_only_target_is_not_replaced_and_fails_the_update(self):
        target = os.path.join(self.app, "VERSION")
        with open(target, "wb") as f:
            f.write(b"1.0\n")
        os.chmod(target, 0o444)
        archive = self.standard_archive()
        with Server(archive) as server:
            err = self.run_updater(server.url())
        self.assertIn(EXTRACT_FAILED, err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"1.0\n")
        self.assertFalse(self.started())

    def tree(self):
        found = {}
        for root, dirs, files in os.walk(self.app):
            for name in files:
                path = os.path.join(root, name)
                with open(path, "rb") as f:
                    found[os.path.relpath(path, self.app)] = (f.read(), os.stat(path).st_mode,
                                                              int(os.stat(path).st_mtime))
        return found

    def kill_outcomes(self, kills):
        """For each (when to kill, how long after) in kills: "old" or "new", the tree found after the next start.
        Kills land during the staging some time after the journal appears, or inside the swap as soon as its
        records are in the journal; when None, the update is left to complete."""
        # Many small members: the swap (two renames a member) lasts long enough to be killed inside.
        count = 750
        new = self.make_archive({"part/%04d.bin" % i: os.urandom(200) for i in range(count)})
        journal = os.path.join(self.app, "~update.journal")

        def journal_text():
            try:
                with open(journal, "rb") as f:
                    return f.read()
            except OSError:
                return b""

        outcomes = {}
        for when, delay in kills:
            with self.subTest(when=when, delay=delay):
                shutil.rmtree(self.app)
                os.makedirs(os.path.join(self.app, "part"))
                for i in range(0, count, 2):
                    with open(os.path.join(self.app, "part", "%04d.bin" % i), "wb") as f:
                        f.write(b"old %d\n" % i)
                    os.utime(os.path.join(self.app, "part", "%04d.bin" % i), (1e9, 1e9))
                old = self.tree()
                with Server(new) as server:
                    args = [update_test.UPDATER, server.url(), self.app, "update.zip", "none.sh", self.download]
                    process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL, env=updater_environment())
                    deadline = time.time() + 60
                    if when == "staging":
                        while not os.path.exists(journal) and process.poll() is None and time.time() < deadline:
                            time.sleep(0.002)
                    elif when == "swap":
                        # A millisecond's sleep between looks: a spinning poll would take a core from the update
                        # and from the tests beside this one.
                        while b"\nN " not in journal_text() and process.poll() is None and time.time() < deadline:
                            time.sleep(0.001)
                    if when is None:
                        process.wait()
                    else:
                        time.sleep(delay)
                        # The kill must land in a running update, in the part it was meant for.
                        self.assertIsNone(process.poll())
                        text = journal_text()
                        if when == "swap":
                            self.assertIn(b"\nN ", text)
                        process.send_signal(signal.SIGKILL)
                        process.wait()
                err = self.run_updater("http://127.0.0.1:%d/update.zip" % unused_port(), run_program="none.sh")
                self.assertIn(DOWNLOAD_FAILED, err)
                self.assertFalse(os.path.exists(journal))
                after = self.tree()
                if after == old:
                    outcomes[(when, delay)] = "old"
                else:
                    self.assert_installed(new)
                    self.assertEqual(set(after), {os.path.join("part", "%04d.bin" % i) for i in range(count)})
                    outcomes[(when, delay)] = "new"
                self.assert_no_debris()
        print("outcomes after a kill:", outcomes, file=sys.stderr)
        return outcomes

    # Two cases, so that they run side by side.
    def test_kill_during_the_staging_leaves_the_old_tree_after_the_next_start(self):
        # A kill before the swap's commit record undoes the update; the update left alone lands.
        outcomes = self.kill_outcomes([("staging", 0.0), ("staging", 0.05), (None, 0)])
        self.assertEqual(outcomes, {("staging", 0.0): "old", ("staging", 0.05): "old", (None, 0): "new"})

    def test_kill_during_the_swap_leaves_the_old_or_the_new_tree_after_the_next_start(self):
        outcomes = self.kill_outcomes([("swap", 0.0), ("swap", 0.002), ("swap", 0.01)])
        self.assertIn("old", outcomes.values())

    def test_every_run_logs_its_stages_and_the_cause_of_its_failure(self):
        good = self.standard_archive()
        damaged = bytearray(open(self.make_archive({"start.sh": MARKER_SCRIPT, "lib/data.bin": b"d" * 5000},
                                                   name="damaged.zip"), "rb").read())
        data = damaged.find(b"lib/data.bin") + len("lib/data.bin") + 10
        damaged[data] ^= 0x55
        with open(os.path.join(self.work, "damaged.zip"), "wb") as f:
            f.write(damaged)
        # A comment longer than the 32 KiB an end-record search once looked through.
        commented = self.make_archive({"start.sh": MARKER_SCRIPT, "VERSION": b"2.0\n"},
                                      name="commented.zip")
        with zipfile.ZipFile(commented, "a") as archive:
            archive.comment = b"c" * 40000
        log = os.path.join(self.download, "updater.log")
        # (case, archive served, setup, box, lines the log must hold, line the console shows under the box)
        rows = [
            ("success", good, None, COMPLETE, ["download begun", "response: HTTP/1.", "saved as", "swapped in 4 files",
                                               "update complete", "starting ", "exit"], None),
            ("download", None, None, DOWNLOAD_FAILED, ["failed: " + DOWNLOAD_FAILED, "Connection refused"],
             "cause: Socket Error # 10061 Connection refused."),
            ("save", good, "archive name taken by a directory", SAVE_FAILED,
             ["failed: " + SAVE_FAILED, "cannot take the name"], "cause: the download cannot take the name"),
            ("extraction", os.path.join(self.work, "damaged.zip"), None, EXTRACT_FAILED,
             ["member " + os.path.join(self.app, "lib", "data.bin"), "rolled back: nothing installed was changed",
              "failed: " + EXTRACT_FAILED], "cause: member " + os.path.join(self.app, "lib", "data.bin")),
            ("no place for the log", good, "log name taken by a directory", COMPLETE, [], None),
            ("an archive with a 40000-byte comment", commented, None, COMPLETE, ["swapped in 2 files"], None),
            ("a proxy of another scheme, with a password", good, "a proxy with a password", DOWNLOAD_FAILED,
             ["failed: " + DOWNLOAD_FAILED], 'cause: Proxy "https://***@127.0.0.1:9"'),
            ("a redirect", good, "a redirect", DOWNLOAD_FAILED,
             ["redirect not followed; it pointed to http://***@127.0.0.1:9/moved.zip"], "cause: HTTP/1.1 302"),
        ]
        for case, archive, setup, box, lines, cause in rows:
            with self.subTest(case=case):
                shutil.rmtree(self.download, ignore_errors=True)
                shutil.rmtree(self.app)
                os.makedirs(self.app)
                if setup == "archive name taken by a directory":
                    os.makedirs(os.path.join(self.download, "update.zip", "x"))
                if setup == "log name taken by a directory":
                    os.makedirs(log)
                if archive is None:
                    err = self.run_updater("http://user:secret@127.0.0.1:%d/update.zip" % unused_port())
                else:
                    variables = {}
                    if setup == "a proxy with a password":
                        variables["http_proxy"] = "https://user:secret@127.0.0.1:9"
                    options = []
                    if setup == "a redirect":
                        options = ["--status", "302", "--location", "http://user:secret@127.0.0.1:9/moved.zip"]
                    with Server(archive, *options) as server:
                        err = self.run_updater(server.url().replace("://", "://user:secret@"), variables=variables)
                self.assertIn(box, err)
                self.assertNotIn("secret", err)
                if cause:
                    self.assertIn("\n" + cause, err)
                if setup == "log name taken by a directory":
                    self.assert_installed(archive)
                    continue
                with open(log, encoding="utf-8") as f:
                    text = f.read()
                self.assertIn("arguments: url http://***@127.0.0.1:", text)
                self.assertNotIn("secret", text)
                for line in lines:
                    self.assertIn(line, text)
                # One event a line, each with its time stamp.
                for line in text.splitlines():
                    self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} ")
                if case == "extraction":
                    self.assertEqual(os.listdir(self.app), [])

    def test_relative_directories_are_taken_against_the_working_directory(self):
        archive = self.standard_archive()
        with Server(archive) as server:
            err = self.run_updater(server.url(), app="app", download="dl", cwd=self.work)
        self.assertIn(COMPLETE, err)
        self.assert_installed(archive)
        self.assertTrue(os.path.exists(os.path.join(self.work, "dl", "update.zip")))
        self.assertTrue(self.started())

    def test_program_in_front_of_a_blank_in_the_directory_is_never_started(self):
        # "<work>/my app" + "missing.sh x", read as one command line, would start "<work>/my".
        self.app = os.path.join(self.work, "my app")
        os.makedirs(self.app)
        decoy = os.path.join(self.work, "my")
        with open(decoy, "w") as f:
            f.write('#!/bin/sh\necho started > "%s"\n' % os.path.join(self.app, "started.txt"))
        os.chmod(decoy, 0o755)
        archive = self.standard_archive()
        with Server(archive) as server:
            err = self.run_updater(server.url(), run_program="missing.sh x")
        self.assertIn(COMPLETE, err)
        self.assertFalse(self.started())


# Run only the fault cases defined here.
for name in [n for n in dir(update_test.UpdateTest) if n.startswith("test_")]:
    if name not in FaultTest.__dict__:
        setattr(FaultTest, name, None)

if __name__ == "__main__":
    arguments = sys.argv[1:2]
    update_test.UPDATER = os.path.abspath(sys.argv.pop(1))
    concurrent_cases.main(arguments)
