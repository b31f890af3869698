#!/usr/bin/python3
"""Journey: one running copy per settings folder, whatever the environment of a second start.

The program runs on its folder. Started again on the same folder, without XDG_RUNTIME_DIR, with
another runtime folder, one whose zorvel folder others may enter, one too long for a socket, with
the running copy's socket in its own runtime folder removed, and without XDG_RUNTIME_DIR with its
sockets in both runtime folders removed (it is reached in the settings folder): each second start
ends at once, saying on standard output that Zorvel is already running, and the running window
comes forward. With the running copy stopped (kill -STOP), and again with its backlog of requests
full, a second start shows within a few seconds a small window saying that Zorvel is already
running but not responding and what to do; a screen reader reads it, the keyboard closes it
(Return), and the start ends. A start on a settings folder that cannot be made says so in a
window in the system's language (English here): Tab and Return on "Quit" end it; "Start anyway"
starts the program all the same. Each such window is read as a message box (an alert) named by
its headline, with its texts and its focused button. Another user's process that locked a settings folder left open
to others (0755, as earlier versions made it) does not keep the program from starting: the folder
is closed to others (0700), standard error says what was passed over, and a second start is
handed over. A settings folder whose claim another user's process holds is told in a window of
its own (in Chinese, then in English), not as a Zorvel that does not respond: "Start anyway"
starts the program, "Quit" ends the start. A settings folder that belongs to another user is
told in a window that says so; a screen reader (Orca) says all of it as it comes up, its
headline, every sentence and the folder, in Chinese and in English, and "Quit" ends the start.
A settings folder whose claim another program of this user holds (not a Zorvel, and nothing
answers) is told in a window that names the program and its process, not as a Zorvel that does
not respond; Orca says all of it, "Quit" ends the start and "Start anyway" starts the program.
"""

import os
import re
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey, PATIENCE  # noqa: E402
from harness import speech  # noqa: E402
from harness.desktop import wait_until  # noqa: E402
from harness.faults import Frozen  # noqa: E402
from harness.journey import QML_WARNING  # noqa: E402

journey = Journey("second_start", __doc__)
SETTINGS = "onboarding_complete = true\n"
BROUGHT_FORWARD = "ZORVEL_WINDOW brought forward for another start"
NOT_RESPONDING = "Zorvel 已在运行，但没有响应"
NOT_RESPONDING_TEXTS = (
    "另一个 Zorvel 正在使用这个设置文件夹，但没有应答，无法把它的窗口切换到前面：",
    "请稍等片刻再启动 Zorvel。如果它仍然没有响应，请先结束正在运行的 Zorvel（例如在系统监视器中），再重新启动。",
)
CLAIM_FAILED = "Zorvel cannot tell whether it is already running"
HELD_ELSEWHERE = {
    "zh": ("设置文件夹被别处占用",
           "这个设置文件夹已被锁定，但锁定它的不是你在这台电脑上运行的 Zorvel，可能是另一个用户的程序，"
           "或共用这个文件夹的另一台电脑上的 Zorvel：",
           "仍然启动", "退出"),
    "en": ("The settings folder is in use elsewhere",
           "This settings folder is locked, but not by a Zorvel of yours on this computer. It may be another user's "
           "program, or a Zorvel on another computer that shares this folder:",
           "Start anyway", "Quit"),
}
OTHERS_FOLDER = {
    "zh": ("无法确认 Zorvel 是否已在运行",
           ("这个设置文件夹属于这台电脑上的另一个用户，不是你的，所以 Zorvel 没有锁定它：",
            "两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。请使用你自己的设置文件夹。"),
           "仍然启动", "退出"),
    "en": ("Zorvel cannot tell whether it is already running",
           ("This settings folder belongs to another user of this computer, not to you, so Zorvel did not lock it:",
            "When two Zorvels use one settings folder, one of them can be signed out. Use a settings folder of your "
            "own."),
           "Start anyway", "Quit"),
}
HELD_BY_PROGRAM = {
    "zh": ("设置文件夹被另一个程序占用",
           ("这个设置文件夹已被锁定，锁定它的是你在这台电脑上运行的另一个程序，不是 Zorvel，它也没有应答：",
            "如果这个程序正在使用 Zorvel 的设置，请先结束它。仍然启动时，Zorvel 不会锁定这个文件夹，请不要再同时启动另一个 "
            "Zorvel：两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。"),
           "锁定它的程序：{program}（进程 {pid}）", "仍然启动", "退出"),
    "en": ("Another program is using the settings folder",
           ("This settings folder is locked by another program of yours on this computer, not by Zorvel, and nothing "
            "answers:",
            "If that program works on Zorvel's settings, end it first. Started anyway, Zorvel does not lock this folder, "
            "so do not start another Zorvel beside it: when two Zorvels use one settings folder, one of them can be "
            "signed out."),
           "Locked by: {program} (process {pid})", "Start anyway", "Quit"),
}
# Holds an exclusive lock on the file its argument names, as the user the program runs as, until killed.
HOLD_AS_THIS_USER = """
import fcntl, os, sys, time
fcntl.flock(os.open(sys.argv[1], os.O_RDWR), fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
time.sleep(3600)
"""
# A user of this computer other than the one the program runs as.
OTHER_UID = 4242
# Holds an exclusive lock on the descriptor its argument names as OTHER_UID, until killed.
HOLD_AS_ANOTHER_USER = f"""
import fcntl, os, sys, time
os.setresgid({OTHER_UID}, {OTHER_UID}, {OTHER_UID})
os.setresuid({OTHER_UID}, {OTHER_UID}, {OTHER_UID})
fcntl.flock(int(sys.argv[1]), fcntl.LOCK_EX | fcntl.LOCK_NB)
print("held", flush=True)
time.sleep(3600)
"""
# The notice is a window of its own (its title is its headline).
WINDOW_ROLES = ("frame", "dialog", "window").__contains__
# A stopped copy is given up on within this long (the program's limit is 3 s to reach the copy
# and hear from it; the rest is the toolkit and the notice coming up).
NOT_RESPONDING_WITHIN_S = 6 * PATIENCE
state = {"starts": 0}


class Start:
    """A start of the program beside the running one, with its own environment and output."""

    def __init__(self, j, tag, **changes):
        env = dict(j.desktop.env)
        env.update({"ZORVEL_AUDIO_HOST": j.args.audio_host, "QT_QPA_PLATFORM": "xcb", "QT_QUICK_BACKEND": "software",
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1", "QT_ACCESSIBILITY": "1"})
        for name, value in changes.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        state["starts"] += 1
        self.out_path = os.path.join(j.out, f"start-{state['starts']:02d}-{tag}.out")
        self.err_path = os.path.join(j.out, f"start-{state['starts']:02d}-{tag}.err")
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.begun = time.monotonic()
            self.process = j.desktop.spawn(f"second start ({tag})", [j.args.program], env=env, stdout=out, stderr=err)

    def out(self):
        with open(self.out_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def err(self):
        with open(self.err_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def ended(self, limit_s):
        try:
            return self.process.popen.wait(timeout=limit_s)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the start was still running {limit_s} s later; it wrote {self.out()!r} and "
                                 f"{self.err()!r}") from None

    def tree(self):
        from harness.tree import Tree
        return Tree(self.process.pid, limit_s=20 * PATIENCE)

    def no_qml_warning(self):
        warnings = [line for line in self.err().splitlines() if QML_WARNING.search(line)]
        if warnings:
            raise AssertionError("the start wrote QML warnings:\n" + "\n".join(warnings[:10]))


def folder():
    return journey.desktop.settings_folder


def read_as_a_message_box(tree, headline, texts, button):
    """The notice is read as a message box (an alert) named by its headline that holds its texts and
    its buttons, the focused one among them: a screen reader says the box with all its texts and
    that button as the window opens."""
    box = tree.wait_for("alert", headline, limit_s=5 * PATIENCE, what=f'the notice read as the message box "{headline}"')
    inside = tree.texts(within=box)
    for text in texts:
        if text not in inside:
            raise AssertionError(f"the message box {headline!r} does not hold {text!r}; it holds {inside!r}")
    tree.wait(f'the focused "{button}" inside the message box {headline!r}',
              lambda: getattr(tree.find("push button", button, within=box), "focused", lambda: False)(), 5 * PATIENCE)


def sockets():
    """The running copy's sockets: in its runtime folder, in the shared temporary folder and in the settings folder."""
    info = os.stat(folder())
    name = f"{info.st_dev:x}-{info.st_ino:x}.socket"
    return [os.path.join(journey.desktop.runtime, "zorvel", name), os.path.join(f"/tmp/zorvel-{os.geteuid()}", name),
            os.path.join(folder(), name)]


def handed_over(j, start):
    status = start.ended(15 * PATIENCE)
    out = start.out().splitlines()
    expected = f"ZORVEL_STARTUP Zorvel is already running for {folder()}; its window was brought forward"
    if status != 0 or out != [expected] or start.err():
        raise AssertionError(f"the second start ended with status {status}, wrote {out!r} on standard output and "
                             f"{start.err()!r} on standard error, not the one line {expected!r}")
    state["forward"] = state.get("forward", 0) + 1
    wait_until(f"the running window brought forward {state['forward']} times",
               lambda: j.program_out().count(BROUGHT_FORWARD) >= state["forward"], 5 * PATIENCE)
    print(f"     handed over in {time.monotonic() - start.begun:.2f} s")


def another_environment(j):
    long_runtime = os.path.join(j.desktop.work, "r" * 100)
    open_runtime = os.path.join(j.desktop.work, "open")
    for made in (long_runtime, open_runtime, os.path.join(j.desktop.work, "run2")):
        os.makedirs(made, mode=0o700)
    os.makedirs(os.path.join(open_runtime, "zorvel"))
    os.chmod(os.path.join(open_runtime, "zorvel"), 0o755)
    for tag, runtime in (("no-runtime-folder", None), ("another-runtime-folder", os.path.join(j.desktop.work, "run2")),
                         ("runtime-folder-open-to-others", open_runtime), ("runtime-folder-too-long", long_runtime)):
        print(f"     XDG_RUNTIME_DIR {runtime}")
        handed_over(j, Start(j, tag, XDG_RUNTIME_DIR=runtime))


def socket_removed(j):
    os.remove(sockets()[0])
    handed_over(j, Start(j, "socket-removed"))


def reached_in_the_settings_folder(j):
    for path in sockets()[:2]:
        if os.path.exists(path):
            os.remove(path)
    handed_over(j, Start(j, "only-the-settings-folder-socket", XDG_RUNTIME_DIR=None))


def hold_as_another_user(j, path):
    """A process of user OTHER_UID holding an exclusive lock on `path` (opened here, as root)."""
    fd = os.open(path, os.O_RDONLY)
    try:
        holder = j.desktop.spawn(f"a lock of user {OTHER_UID}", [sys.executable, "-c", HOLD_AS_ANOTHER_USER, str(fd)],
                                 pass_fds=(fd,), stdout=subprocess.PIPE)
    finally:
        os.close(fd)
    if holder.popen.stdout.readline().strip() != b"held":
        raise AssertionError(f"the process of user {OTHER_UID} did not lock {path}")
    return holder


def answer_the_notice(j, start, tree, answer, start_anyway, quit_text):
    """Answers a start's notice: "start" presses its start-anyway button, and the start must go on
    to its main window (then ended by SIGTERM); otherwise Tab and Return on its quit button, and
    the start must end without one. Either way it ends with status 0 and no QML warning."""
    if answer == "start":
        tree.press("push button", start_anyway)
        wait_until("the start going on to its main window", lambda: "ZORVEL_WINDOW title=Zorvel" in start.out(),
                   30 * PATIENCE)
        start.process.popen.send_signal(signal.SIGTERM)
        status = start.ended(15 * PATIENCE)
    else:
        j.screen.key("Tab")
        tree.wait(f'the keyboard focus on "{quit_text}" after Tab',
                  lambda: tree.find("push button", quit_text).focused(), 5 * PATIENCE)
        j.screen.key("Return")
        status = start.ended(5 * PATIENCE)
        if "ZORVEL_WINDOW title=Zorvel" in start.out():
            raise AssertionError("Quit: the start went on to its main window")
    if status != 0:
        raise AssertionError(f"the start ended with status {status}")
    start.no_qml_warning()


def settings_folder_of_its_own(j, tag, mode, language=None):
    config = os.path.join(j.desktop.work, "config-" + tag)
    own = os.path.join(config, "Zorvel")
    os.makedirs(own)
    os.chmod(own, mode)
    with open(os.path.join(own, "settings.toml"), "w") as f:
        f.write(SETTINGS + (f'ui_language = "{language}"\n' if language else ""))
    return config, own


def folder_locked_by_another_user(j):
    config, own = settings_folder_of_its_own(j, "left-open", 0o755)
    holder = hold_as_another_user(j, own)
    start = Start(j, "folder-locked-by-another-user", XDG_CONFIG_HOME=config)
    wait_until("the start going on to its main window", lambda: "ZORVEL_WINDOW title=Zorvel" in start.out(),
               30 * PATIENCE)
    passed = f"the settings folder {own} is locked by process {holder.pid} of user {OTHER_UID}, not by a copy of this user"
    if passed not in start.err():
        raise AssertionError(f"the start did not say {passed!r} on standard error; it wrote {start.err()!r}")
    mode = os.stat(own).st_mode & 0o777
    if mode != 0o700:
        raise AssertionError(f"the settings folder is {mode:o}, not 700")
    later = Start(j, "folder-locked-by-another-user-again", XDG_CONFIG_HOME=config)
    status = later.ended(15 * PATIENCE)
    if status != 0 or f"Zorvel is already running for {own}; its window was brought forward" not in later.out():
        raise AssertionError(f"the second start on that folder ended with {status} and wrote {later.out()!r} "
                             f"{later.err()!r}")
    start.process.popen.send_signal(signal.SIGTERM)
    if start.ended(15 * PATIENCE) != 0:
        raise AssertionError("the start on that folder did not end with status 0 on SIGTERM")
    start.no_qml_warning()
    holder.stop()
    print(f"     running beside the lock of process {holder.pid} of user {OTHER_UID}; the folder is now {mode:o}")


def claim_held_by_another_user(j):
    config, own = settings_folder_of_its_own(j, "held", 0o700)
    lock = os.path.join(own, "zorvel.lock")
    open(lock, "w").close()
    holder = hold_as_another_user(j, lock)
    for language, answer in (("zh", "start"), ("en", "quit")):
        headline, body, start_anyway, quit_text = HELD_ELSEWHERE[language]
        with open(os.path.join(own, "settings.toml"), "w") as f:
            f.write(SETTINGS + f'ui_language = "{language}"\n')
        start = Start(j, f"claim-held-by-another-user-{language}", XDG_CONFIG_HOME=config)
        tree = start.tree()
        tree.wait_for(WINDOW_ROLES, headline, limit_s=NOT_RESPONDING_WITHIN_S, what=f"the window {headline!r}")
        shown_after = time.monotonic() - start.begun
        texts = tree.texts()
        program = os.path.basename(os.path.realpath(sys.executable))
        named = (f"锁定它的程序：{program}（进程 {holder.pid}）" if language == "zh"
                 else f"Locked by: {program} (process {holder.pid})")
        for text in (body, own, named):
            if text not in texts:
                raise AssertionError(f"the window {headline!r} does not read {text!r}; it reads {texts!r}")
        if NOT_RESPONDING in texts:
            raise AssertionError(f"the window says {NOT_RESPONDING!r}")
        tree.wait(f'the keyboard focus on "{start_anyway}"', lambda: tree.find("push button", start_anyway).focused(),
                  5 * PATIENCE)
        read_as_a_message_box(tree, headline, (body, own, named), start_anyway)
        said = f"is held, but by no copy of this user on this computer: process {holder.pid} of user {OTHER_UID} holds"
        if said not in start.err():
            raise AssertionError(f"the start did not say {said!r} on standard error; it wrote {start.err()!r}")
        j.shot(f"held elsewhere ({language})")
        answer_the_notice(j, start, tree, answer, start_anyway, quit_text)
        print(f"     {language}: the window shown {shown_after:.2f} s after the start")
    holder.stop()


def others_folder(j):
    """A settings folder of another user: the window says whose it is, and Orca says the whole
    notice as it comes up (a screen reader may leave out the short texts of a dialog: a Chinese
    sentence without spaces, a folder's path), then the focused button."""
    if speech.missing():
        raise AssertionError(f"{speech.missing()} is not installed (scripts/install-deps.sh installs it)")
    reader = state.get("orca") or state.setdefault("orca", speech.ScreenReader(j.desktop, j.out))
    config, own = settings_folder_of_its_own(j, "others", 0o700)
    os.chown(own, OTHER_UID, OTHER_UID)
    for language in ("zh", "en"):
        headline, sentences, start_anyway, quit_text = OTHERS_FOLDER[language]
        with open(os.path.join(own, "settings.toml"), "w") as f:
            f.write(SETTINGS + f'ui_language = "{language}"\n')
        mark = reader.mark()
        start = Start(j, f"others-folder-{language}", XDG_CONFIG_HOME=config)
        tree = start.tree()
        read_as_a_message_box(tree, headline, (*sentences, own), start_anyway)
        said = f"cannot be told: the settings folder {own} belongs to user {OTHER_UID}, not to this user"
        if said not in start.err():
            raise AssertionError(f"the start did not say {said!r} on standard error; it wrote {start.err()!r}")
        heard = reader.wait_said(f'the focused "{start_anyway}" after the notice', rf"^{re.escape(start_anyway)} push button",
                                 20 * PATIENCE, mark)
        lines = reader.since(mark)
        spoken = " ".join(lines[:lines.index(heard)])
        for text in (headline, *sentences, own):
            if text not in spoken:
                raise AssertionError(f"Orca did not say {text!r} of the notice before {heard!r}; it said {lines!r}")
        j.shot(f"another user's folder ({language})")
        j.screen.key("Tab")
        tree.wait(f'the keyboard focus on "{quit_text}" after Tab', lambda: tree.find("push button", quit_text).focused(),
                  5 * PATIENCE)
        j.screen.key("Return")
        status = start.ended(5 * PATIENCE)
        if status != 0 or "ZORVEL_WINDOW title=Zorvel" in start.out():
            raise AssertionError(f"Quit: the start ended with status {status} and wrote {start.out()!r}")
        if "ZORVEL_WINDOW notice=others-folder" not in start.out():
            raise AssertionError(f"the start did not write ZORVEL_WINDOW notice=others-folder; it wrote {start.out()!r}")
        start.no_qml_warning()
        print(f"     {language}: Orca said {lines[:lines.index(heard) + 1]!r}")


def claim_held_by_a_program(j):
    """Another program of this user holds the claim: the window names it and its process, Orca says
    all of it as it comes up, "Quit" ends the start and "Start anyway" starts the program."""
    if speech.missing():
        raise AssertionError(f"{speech.missing()} is not installed (scripts/install-deps.sh installs it)")
    reader = state.get("orca") or state.setdefault("orca", speech.ScreenReader(j.desktop, j.out))
    config, own = settings_folder_of_its_own(j, "program", 0o700)
    lock = os.path.join(own, "zorvel.lock")
    open(lock, "w").close()
    holder = j.desktop.spawn("a lock of another program", [sys.executable, "-c", HOLD_AS_THIS_USER, lock],
                             stdout=subprocess.PIPE)
    if holder.popen.stdout.readline().strip() != b"held":
        raise AssertionError(f"the other program did not lock {lock}")
    program = os.path.basename(os.path.realpath(sys.executable))
    for language, answer in (("zh", "quit"), ("en", "start")):
        headline, sentences, named, start_anyway, quit_text = HELD_BY_PROGRAM[language]
        named = named.format(program=program, pid=holder.pid)
        with open(os.path.join(own, "settings.toml"), "w") as f:
            f.write(SETTINGS + f'ui_language = "{language}"\n')
        mark = reader.mark()
        start = Start(j, f"claim-held-by-a-program-{language}", XDG_CONFIG_HOME=config)
        tree = start.tree()
        read_as_a_message_box(tree, headline, (*sentences, own, named), start_anyway)
        if NOT_RESPONDING in tree.texts():
            raise AssertionError(f"the window says {NOT_RESPONDING!r}")
        heard = reader.wait_said(f'the focused "{start_anyway}" after the notice', rf"^{re.escape(start_anyway)} push button",
                                 20 * PATIENCE, mark)
        lines = reader.since(mark)
        spoken = " ".join(lines[:lines.index(heard)])
        for text in (headline, *sentences, own, named):
            if text not in spoken:
                raise AssertionError(f"Orca did not say {text!r} of the notice before {heard!r}; it said {lines!r}")
        said = f"is held by another program of this user, not a Zorvel: process {holder.pid} of this user holds {lock}"
        if said not in start.err():
            raise AssertionError(f"the start did not say {said!r} on standard error; it wrote {start.err()!r}")
        if "ZORVEL_WINDOW notice=held-by-program" not in start.out():
            raise AssertionError(f"the start did not write ZORVEL_WINDOW notice=held-by-program; it wrote {start.out()!r}")
        j.shot(f"held by another program ({language})")
        answer_the_notice(j, start, tree, answer, start_anyway, quit_text)
        print(f"     {language}: Orca said {lines[:lines.index(heard) + 1]!r}")
    holder.stop()


def read_not_responding(j, start):
    tree = start.tree()
    frame = tree.wait_for(WINDOW_ROLES, NOT_RESPONDING, limit_s=NOT_RESPONDING_WITHIN_S,
                          what=f"the window {NOT_RESPONDING!r}")
    shown_after = time.monotonic() - start.begun
    texts = tree.texts()
    named = f"正在运行的 Zorvel：进程 {j.program.pid}"
    for text in (*NOT_RESPONDING_TEXTS, folder(), named):
        if text not in texts:
            raise AssertionError(f"the window {NOT_RESPONDING!r} does not read {text!r}; it reads {texts!r}")
    tree.wait_for("push button", "关闭", what='the button "关闭"')
    tree.wait('the keyboard focus on "关闭"', lambda: tree.find("push button", "关闭").focused(), 5 * PATIENCE)
    read_as_a_message_box(tree, NOT_RESPONDING, (*NOT_RESPONDING_TEXTS, folder(), named), "关闭")
    if shown_after > NOT_RESPONDING_WITHIN_S:
        raise AssertionError(f"the window came {shown_after:.1f} s after the start")
    err = start.err().splitlines()
    if not err or f"Zorvel is already running for {folder()}; it did not answer" not in err[0]:
        raise AssertionError(f"the start wrote {err!r} on standard error, not that the running copy did not answer")
    j.shot("not responding")
    j.screen.key("Return")
    status = start.ended(5 * PATIENCE)
    if status != 0:
        raise AssertionError(f"the start ended with status {status} once its window was closed")
    if "ZORVEL_WINDOW title=Zorvel" in start.out():
        raise AssertionError("the start went on to open the main window")
    start.no_qml_warning()
    print(f"     the window shown {shown_after:.2f} s after the start; {frame!r}")


def stopped_copy(j):
    with Frozen(j.program.pid):
        read_not_responding(j, Start(j, "stopped"))
        # Every request the stopped copy's channels can hold waits: the next start cannot even connect.
        held = []
        for path in sockets():
            if not os.path.exists(path):  # removed in the step before
                continue
            while True:
                conn = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                conn.setblocking(False)
                held.append(conn)
                try:
                    conn.connect(path)
                except BlockingIOError:
                    break
                if len(held) > 1000:
                    raise AssertionError(f"{path} took 1000 requests without its backlog filling")
        print(f"     {len(held)} requests fill the backlogs")
        read_not_responding(j, Start(j, "stopped-backlog-full"))
        for conn in held:
            conn.close()
    handed_over(j, Start(j, "after-kill-CONT"))


def cannot_be_claimed(j):
    blocked = os.path.join(j.desktop.work, "not-a-folder")
    with open(blocked, "w") as f:
        f.write("a file where the settings folder's parent goes")
    for answer in ("Quit", "Start anyway"):
        start = Start(j, "cannot-claim-" + answer.replace(" ", "-").lower(), XDG_CONFIG_HOME=blocked)
        tree = start.tree()
        tree.wait_for(WINDOW_ROLES, CLAIM_FAILED, limit_s=20 * PATIENCE, what=f"the window {CLAIM_FAILED!r}")
        texts = tree.texts()
        if os.path.join(blocked, "Zorvel") not in texts:
            raise AssertionError(f"the window {CLAIM_FAILED!r} does not name the folder; it reads {texts!r}")
        tree.wait('the keyboard focus on "Start anyway"', lambda: tree.find("push button", "Start anyway").focused(),
                  5 * PATIENCE)
        read_as_a_message_box(tree, CLAIM_FAILED, (os.path.join(blocked, "Zorvel"),), "Start anyway")
        j.shot("cannot be claimed")
        if answer == "Quit":
            j.screen.key("Tab")
            tree.wait('the keyboard focus on "Quit" after Tab', lambda: tree.find("push button", "Quit").focused(),
                      5 * PATIENCE)
            j.screen.key("Return")
            status = start.ended(5 * PATIENCE)
            if status != 0 or "ZORVEL_WINDOW title=Zorvel" in start.out():
                raise AssertionError(f"Quit: the start ended with status {status} and wrote {start.out()!r}")
        else:
            tree.press("push button", "Start anyway")
            wait_until("the start going on to its main window", lambda: "ZORVEL_WINDOW title=Zorvel" in start.out(),
                       30 * PATIENCE)
            start.process.popen.send_signal(signal.SIGTERM)
            status = start.ended(15 * PATIENCE)
            if status != 0:
                raise AssertionError(f"the start that went on ended with status {status} on SIGTERM")
        start.no_qml_warning()


STEPS = [
    ("started again in other runtime environments: handed over", another_environment),
    ("started again with its socket removed: handed over", socket_removed),
    ("started without a runtime folder, its runtime sockets removed: reached in the settings folder",
     reached_in_the_settings_folder),
    ("the running copy stopped: a window says it does not respond", stopped_copy),
    ("a folder that cannot be claimed: a window says so", cannot_be_claimed),
    ("a folder another user locked: the program runs and closes it", folder_locked_by_another_user),
    ("a claim another user holds: a window says so, not that Zorvel does not respond", claim_held_by_another_user),
    ("a folder of another user: a window says so, and a screen reader says all of it", others_folder),
    ("a claim another program of this user holds: a window names it, a screen reader says all of it, and the user "
     "may start anyway", claim_held_by_a_program),
]

if __name__ == "__main__":
    sys.exit(journey.run(STEPS, settings=SETTINGS))
