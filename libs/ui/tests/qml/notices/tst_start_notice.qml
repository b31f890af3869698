import QtQuick
import QtTest
import Zorvel.Ui

// The window a start shows before the main window, as a screen reader meets it: a message box (an
// alert, whose texts a screen reader reads whole, however few words split by spaces a Chinese
// sentence or a folder's path has) named by its headline, whose texts and buttons are its own, the
// default button focused inside it, for every kind of notice in both interface languages, and the
// process that holds the folder where it is seen.
Item {
    id: root
    width: 200
    height: 100

    Component {
        id: notice_window
        StartNotice {}
    }

    TestCase {
        name: "StartNotice"
        when: windowShown

        function init() {
            Harness.reset()
        }

        function test_read_as_a_message_box_with_its_texts_and_focused_button_data() {
            return [
                { tag: "not responding", kind: 0, english: false, headline: "Zorvel 已在运行，但没有响应",
                  text: "另一个 Zorvel 正在使用这个设置文件夹，但没有应答，无法把它的窗口切换到前面：",
                  focused: "关闭", buttons: ["关闭"] },
                { tag: "cannot be claimed", kind: 1, english: true, headline: "Zorvel cannot tell whether it is already running",
                  text: "Zorvel could not lock this settings folder (it cannot be made, opened or locked):",
                  focused: "Start anyway", buttons: ["Quit", "Start anyway"] },
                { tag: "held elsewhere", kind: 2, english: false, headline: "设置文件夹被别处占用",
                  text: "这个设置文件夹已被锁定，但锁定它的不是你在这台电脑上运行的 Zorvel，可能是另一个用户的程序，或共用这个文件夹的另一台电脑上的 Zorvel：",
                  focused: "仍然启动", buttons: ["退出", "仍然启动"] },
                { tag: "held elsewhere, English", kind: 2, english: true, headline: "The settings folder is in use elsewhere",
                  text: "This settings folder is locked, but not by a Zorvel of yours on this computer. It may be another user's program, or a Zorvel on another computer that shares this folder:",
                  focused: "Start anyway", buttons: ["Quit", "Start anyway"] },
                { tag: "another user's folder", kind: 3, english: false, headline: "无法确认 Zorvel 是否已在运行",
                  text: "这个设置文件夹属于这台电脑上的另一个用户，不是你的，所以 Zorvel 没有锁定它：",
                  focused: "仍然启动", buttons: ["退出", "仍然启动"] },
                { tag: "another user's folder, English", kind: 3, english: true,
                  headline: "Zorvel cannot tell whether it is already running",
                  text: "This settings folder belongs to another user of this computer, not to you, so Zorvel did not lock it:",
                  focused: "Start anyway", buttons: ["Quit", "Start anyway"] },
                { tag: "held by another program", kind: 4, english: false, headline: "设置文件夹被另一个程序占用",
                  text: "这个设置文件夹已被锁定，锁定它的是你在这台电脑上运行的另一个程序，不是 Zorvel，它也没有应答：",
                  holder_pid: 4321, holder_program: "python3", holder: "锁定它的程序：python3（进程 4321）",
                  focused: "仍然启动", buttons: ["退出", "仍然启动"] },
                { tag: "held by another program, English", kind: 4, english: true,
                  headline: "Another program is using the settings folder",
                  text: "This settings folder is locked by another program of yours on this computer, not by Zorvel, and nothing answers:",
                  holder_pid: 4321, holder_program: "flock", holder: "Locked by: flock (process 4321)",
                  focused: "Start anyway", buttons: ["Quit", "Start anyway"] },
                { tag: "not responding, its process seen", kind: 0, english: false, headline: "Zorvel 已在运行，但没有响应",
                  text: "另一个 Zorvel 正在使用这个设置文件夹，但没有应答，无法把它的窗口切换到前面：",
                  holder_pid: 38211, holder_program: "zorvel", holder: "正在运行的 Zorvel：进程 38211",
                  focused: "关闭", buttons: ["关闭"] },
                { tag: "held elsewhere by a process whose program is not seen, English", kind: 2, english: true,
                  headline: "The settings folder is in use elsewhere",
                  text: "This settings folder is locked, but not by a Zorvel of yours on this computer. It may be another user's program, or a Zorvel on another computer that shares this folder:",
                  holder_pid: 602, holder_program: "", holder: "Locked by: process 602",
                  focused: "Start anyway", buttons: ["Quit", "Start anyway"] },
            ]
        }
        function test_read_as_a_message_box_with_its_texts_and_focused_button(data) {
            MainWindow.english_ui = data.english
            const folder = "/home/someone/.config/Zorvel"
            const notice = createTemporaryObject(notice_window, root, { kind: data.kind, folder: folder,
                                                                         holder_pid: data.holder_pid || 0,
                                                                         holder_program: data.holder_program || "" })
            verify(notice !== null)
            notice.show()
            notice.requestActivate()
            tryVerify(() => notice.active && notice.activeFocusItem !== null, 5000, "the notice takes the keyboard")

            // The window's one node is the message box, named by the headline.
            const top = Harness.accessible_tree(notice).filter(node => node.parent_role !== "alert"
                                                                        && node.role !== "text" && node.shown)
            const boxes = top.filter(node => node.role === "alert")
            compare(boxes.length, 1, "one message box: " + JSON.stringify(top.map(node => [node.role, node.name])))
            compare(boxes[0].name, data.headline)
            verify(!boxes[0].focused, "the message box itself does not claim the focus of its button")

            // Its texts and buttons are the message box's own, the default button focused.
            const inside = Harness.accessible_tree(boxes[0].item).filter(node => node.shown)
            const texts = inside.filter(node => node.role === "text").map(node => node.name)
            verify(texts.indexOf(data.headline) >= 0, "the headline in " + texts)
            verify(texts.indexOf(data.text) >= 0, "the explanation in " + texts)
            verify(texts.indexOf(folder) >= 0, "the folder in " + texts)
            // The holder is read where the screen shows it, after the folder; no holder, no line.
            const holder_at = data.holder ? texts.indexOf(data.holder) : -1
            if (data.holder)
                verify(holder_at > texts.indexOf(folder), "the holder after the folder in " + texts)
            const holder_line = findChild(notice.contentItem, "StartNoticeHolder")
            compare(holder_line.visible, !!data.holder)
            compare(texts.filter(t => t === holder_line.text && t.length > 0).length, data.holder ? 1 : 0, "" + texts)
            compare(inside.filter(node => node.role === "button").map(node => node.name), data.buttons)
            const focused = Harness.accessible_tree(notice).filter(node => node.shown && node.focused)
            compare(focused.map(node => [node.role, node.name, node.parent_role]), [["button", data.focused, "alert"]])
        }
    }
}
