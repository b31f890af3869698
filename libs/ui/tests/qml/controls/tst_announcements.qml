import QtQuick
import QtTest
import Zorvel.Ui

// What the window says to a screen reader by itself: each message the Announcer says is a
// notification item that becomes visible, named by the message, in the tree a screen reader walks
// (over a dialog too), and leaves the tree again; messages said together each keep their own item. An Announced element
// says its text as it is made, as it changes and as it is shown again; a focused control renamed
// says its new name.
Item {
    id: root
    width: 400
    height: 300

    Component {
        id: main_window
        Main {}
    }
    Component {
        id: announced
        Announced {}
    }
    Component {
        id: two_buttons
        Item {
            width: 300
            height: 40
            property alias first: first
            property alias second: second
            AppButton { id: first; width: 100; height: 36; text: "开始翻译" }
            AppButton { id: second; x: 120; width: 100; height: 36; text: "设置" }
        }
    }
    SignalSpy {
        id: said
        target: Announcer
        signalName: "said"
    }

    TestCase {
        name: "Announcements"
        when: windowShown

        function init() {
            Harness.reset()
            said.clear()
        }

        function spoken() {
            return said.signalArguments.map(args => args[0])
        }

        // The notifications a screen reader finds shown in the window's tree, by name.
        function notifications(window) {
            return Harness.accessible_tree(window).filter(node => node.role === "notification" && node.shown)
                .map(node => node.name)
        }

        function test_each_message_is_a_notification_shown_in_the_tree_even_over_a_dialog() {
            const window = createTemporaryObject(main_window, root)
            window.show()
            compare(notifications(window), [])
            MainWindow.settings_open = true
            Announcer.say("已复制")
            Announcer.say("  已导出到 /tmp/a.srt \n")
            compare(notifications(window).sort(), ["已复制", "已导出到 /tmp/a.srt"].sort())
            compare(spoken(), ["已复制", "已导出到 /tmp/a.srt"])
            // Once said, a message leaves the tree: nothing said before is found there later.
            wait(0)
            compare(notifications(window), [])
        }

        function test_messages_said_together_keep_their_own_items() {
            const window = createTemporaryObject(main_window, root)
            window.show()
            const items = [0, 1, 2, 3].map(i => findChild(window.contentItem, "Announcement" + i))
            const shown = []
            for (const item of items) {
                item.visibleChanged.connect(() => { if (item.visible) shown.push(item.Accessible.name) })
            }
            for (const message of ["一", "二", "三", "四", "五"])
                Announcer.say(message)
            // Each message was shown afresh under its own name; the fifth takes the first item again.
            compare(shown, ["一", "二", "三", "四", "五"])
            compare(items.map(item => item.Accessible.name), ["五", "二", "三", "四"])
            verify(items.every(item => item.visible))
        }

        function test_a_blank_message_says_nothing() {
            Announcer.say("")
            Announcer.say(" \n ")
            compare(said.count, 0)
        }

        function test_one_message_shown_by_several_parts_at_once_is_said_once() {
            Announcer.say("已复制")
            Announcer.say("已复制 ")
            compare(spoken(), ["已复制"])
            wait(0)
            Announcer.say("已复制")
            compare(spoken(), ["已复制", "已复制"])
        }

        function test_announced_says_its_text_as_it_appears_changes_and_shows_again() {
            const message = createTemporaryObject(announced, root, { text: "验证码已发送至 +86 138****0000" })
            wait(0)
            compare(spoken(), ["验证码已发送至 +86 138****0000"])
            message.text = "正在验证…"
            wait(0)
            message.text = "验证码错误"
            wait(0)
            message.text = ""
            wait(0)
            message.text = "验证码错误"
            wait(0)
            compare(spoken(), ["验证码已发送至 +86 138****0000", "正在验证…", "验证码错误", "验证码错误"])
            said.clear()
            message.shown = false
            message.text = "已复制"
            wait(0)
            compare(said.count, 0)
            message.shown = true
            wait(0)
            compare(spoken(), ["已复制"])
        }

        // What is said is the text once the change has run its course: a binding that passes
        // through another value on its way (a state set in two steps) is said once, as it ends.
        function test_announced_says_the_text_a_change_ends_with() {
            const message = createTemporaryObject(announced, root, { text: "未开始", initial: false })
            wait(0)
            compare(said.count, 0, "a state shown from the start is not said")
            message.text = "翻译中"
            message.text = "正在连接"
            wait(0)
            compare(spoken(), ["正在连接"])
            message.text = "翻译中"
            message.text = "正在连接"
            wait(0)
            compare(spoken(), ["正在连接"], "a change that comes back within a turn says nothing")
        }

        function test_an_announced_element_made_hidden_or_empty_says_nothing() {
            createTemporaryObject(announced, root, { text: "已复制", shown: false })
            createTemporaryObject(announced, root, { text: "" })
            wait(0)
            compare(said.count, 0)
        }

        function test_the_focused_control_renamed_says_its_new_name() {
            const pair = createTemporaryObject(two_buttons, root)
            // Both have their interfaces, as a screen reader that walked the window made them.
            Harness.accessible_nodes(pair)
            findChild(pair.first, "AppButtonBody").keys.forceActiveFocus()
            verify(pair.first.focused)
            wait(0)
            pair.first.text = "停止"
            pair.second.text = "Settings"
            // Said once the turn and the messages it brought have run their course.
            tryVerify(() => said.count > 0, 1000)
            wait(50)
            compare(spoken(), ["停止"])
        }

        // A focused control's rename is dropped only for a message about what the control shows
        // (the subject it names, AccessibleTraits.told_by), said for the same change; a message
        // about anything else in the same turn is said beside it.
        function test_a_rename_is_dropped_only_for_a_message_about_the_same_change_data() {
            return [
                { tag: "a message about what the button shows", about: "session", spoken: ["正在连接"] },
                { tag: "a message about something else", about: "theme", spoken: ["正在连接", "停止"] },
                { tag: "a message about nothing beyond itself", about: "", spoken: ["正在连接", "停止"] },
                { tag: "no message", spoken: ["停止"] },
                { tag: "a message about the same subject a turn later", about: "session", later: true,
                  spoken: ["正在连接"] },
            ]
        }
        function test_a_rename_is_dropped_only_for_a_message_about_the_same_change(data) {
            const pair = createTemporaryObject(two_buttons, root)
            pair.first.told_by = "session"
            Harness.accessible_nodes(pair)
            findChild(pair.first, "AppButtonBody").keys.forceActiveFocus()
            wait(0)
            said.clear()
            pair.first.text = "停止"
            const message = () => Announcer.say("正在连接", data.about)
            if (data.about !== undefined) {
                if (data.later)
                    Qt.callLater(message)
                else
                    message()
            }
            tryVerify(() => said.count >= data.spoken.length, 1000)
            // The turns the rename's settling takes, whatever the machine's load.
            for (let i = 0; i < 6; ++i)
                wait(0)
            compare(spoken(), data.spoken)
        }

        // A control the focus reaches in the same turn as its rename (a combo box given the focus
        // back with the value just chosen) is read with its new name as the focus arrives: it is
        // not said again.
        function test_a_control_renamed_as_the_focus_reaches_it_is_not_said_again() {
            const pair = createTemporaryObject(two_buttons, root)
            Harness.accessible_nodes(pair)
            wait(0)
            findChild(pair.second, "AppButtonBody").keys.forceActiveFocus()
            pair.second.text = "设置 · 已打开"
            wait(50)
            compare(said.count, 0)
            pair.second.text = "设置"
            tryVerify(() => said.count > 0, 1000)
            wait(50)
            compare(spoken(), ["设置"])
        }
    }
}
