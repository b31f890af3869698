import QtQuick
import Zorvel.Ui

// The window of its own that a start shows before the main window exists (start_notice.hpp):
// kind 0, another Zorvel holds the settings folder and does not answer (Close); kind 1, the
// folder cannot be claimed; kind 2, the folder is held, but by no Zorvel of this user on this
// computer; kind 3, the folder is not claimed because it belongs to another user; kind 4, the
// folder is held by another program of this user, not a Zorvel (1 to 4: Start anyway, the
// default, or Quit). The process that holds the folder is named where it is seen. The answer is
// 0 for Close and Quit, 1 for Start anyway; closing the window or Escape answers 0.
Window {
    id: notice
    objectName: "StartNotice"

    required property int kind
    required property string folder
    // The process that holds the folder (0: none seen) and its program's name (empty: not seen).
    property double holder_pid: 0
    property string holder_program: ""
    property int answer: -1

    readonly property bool not_responding: kind === 0
    readonly property bool held_elsewhere: kind === 2
    readonly property bool others_folder: kind === 3
    readonly property bool held_by_program: kind === 4
    readonly property string headline: not_responding
        ? Tr.pick("Zorvel 已在运行，但没有响应", "Zorvel is already running but not responding")
        : held_elsewhere
          ? Tr.pick("设置文件夹被别处占用", "The settings folder is in use elsewhere")
          : held_by_program
            ? Tr.pick("设置文件夹被另一个程序占用", "Another program is using the settings folder")
            : Tr.pick("无法确认 Zorvel 是否已在运行", "Zorvel cannot tell whether it is already running")
    readonly property string holder_text: holder_pid <= 0
        ? ""
        : not_responding
          ? Tr.pick("正在运行的 Zorvel：进程 %1", "The running Zorvel: process %1").arg(holder_pid)
          : holder_program.length > 0
            ? Tr.pick("锁定它的程序：%1（进程 %2）", "Locked by: %1 (process %2)").arg(holder_program).arg(holder_pid)
            : Tr.pick("锁定它的程序：进程 %1", "Locked by: process %1").arg(holder_pid)

    function give(value: int) {
        if (answer < 0)
            answer = value
    }

    flags: Qt.Dialog
    modality: Qt.ApplicationModal
    title: headline
    color: ThemePalette.surface
    width: 480
    height: content.implicitHeight + 48
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    onClosing: give(0)

    FocusScope {
        id: keys
        objectName: "StartNoticeKeys"
        anchors.fill: parent
        focus: true
        Keys.onEscapePressed: notice.give(0)
        // A message box to assistive technology (an alert dialog), named by its headline and
        // read with all its texts, the focused button after them (accessible_traits.hpp).
        AccessibleTraits.kind: AccessibleTraits.AlertDialog
        Accessible.role: Accessible.AlertMessage
        Accessible.name: notice.headline

        Column {
            id: content
            objectName: "StartNoticeContent"
            x: 24
            y: 24
            width: notice.width - 48
            spacing: 12

            AppText {
                objectName: "StartNoticeTitle"
                width: parent.width
                height: implicitHeight
                text: notice.headline
                color: ThemePalette.text
                font_size: 18
                font_weight: 600
                line_height: 26
                wrap: Text.WordWrap
            }
            AppText {
                objectName: "StartNoticeBody"
                width: parent.width
                height: implicitHeight
                text: notice.not_responding
                      ? Tr.pick("另一个 Zorvel 正在使用这个设置文件夹，但没有应答，无法把它的窗口切换到前面：",
                                "Another Zorvel is using this settings folder but does not answer, so its window cannot be brought forward:")
                      : notice.held_elsewhere
                        ? Tr.pick("这个设置文件夹已被锁定，但锁定它的不是你在这台电脑上运行的 Zorvel，可能是另一个用户的程序，或共用这个文件夹的另一台电脑上的 Zorvel：",
                                  "This settings folder is locked, but not by a Zorvel of yours on this computer. It may be another user's program, or a Zorvel on another computer that shares this folder:")
                        : notice.held_by_program
                          ? Tr.pick("这个设置文件夹已被锁定，锁定它的是你在这台电脑上运行的另一个程序，不是 Zorvel，它也没有应答：",
                                    "This settings folder is locked by another program of yours on this computer, not by Zorvel, and nothing answers:")
                        : notice.others_folder
                          ? Tr.pick("这个设置文件夹属于这台电脑上的另一个用户，不是你的，所以 Zorvel 没有锁定它：",
                                    "This settings folder belongs to another user of this computer, not to you, so Zorvel did not lock it:")
                          : Tr.pick("Zorvel 无法锁定这个设置文件夹（无法创建、打开或锁定它）：",
                                    "Zorvel could not lock this settings folder (it cannot be made, opened or locked):")
                color: ThemePalette.text
                font_size: 14
                line_height: 21
                wrap: Text.WordWrap
            }
            AppText {
                objectName: "StartNoticeFolder"
                width: parent.width
                height: implicitHeight
                text: notice.folder
                color: ThemePalette.text_muted
                font_size: 13
                line_height: 19
                wrap: Text.WrapAnywhere
            }
            AppText {
                objectName: "StartNoticeHolder"
                visible: notice.holder_text.length > 0
                width: parent.width
                height: implicitHeight
                text: notice.holder_text
                color: ThemePalette.text
                font_size: 14
                line_height: 21
                wrap: Text.WordWrap
            }
            AppText {
                objectName: "StartNoticeAdvice"
                width: parent.width
                height: implicitHeight
                text: notice.not_responding
                      ? Tr.pick("请稍等片刻再启动 Zorvel。如果它仍然没有响应，请先结束正在运行的 Zorvel（例如在系统监视器中），再重新启动。",
                                "Wait a moment and start Zorvel again. If it still does not respond, end the running Zorvel (for example in the system monitor) and start it again.")
                      : notice.held_elsewhere
                        ? Tr.pick("如果另一台电脑上的 Zorvel 正在使用这个文件夹，请先在那里退出它：两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。",
                                  "If a Zorvel on another computer uses this folder, quit it there first: when two Zorvels use one settings folder, one of them can be signed out.")
                        : notice.held_by_program
                          ? Tr.pick("如果这个程序正在使用 Zorvel 的设置，请先结束它。仍然启动时，Zorvel 不会锁定这个文件夹，请不要再同时启动另一个 Zorvel：两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。",
                                    "If that program works on Zorvel's settings, end it first. Started anyway, Zorvel does not lock this folder, so do not start another Zorvel beside it: when two Zorvels use one settings folder, one of them can be signed out.")
                        : notice.others_folder
                          ? Tr.pick("两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。请使用你自己的设置文件夹。",
                                    "When two Zorvels use one settings folder, one of them can be signed out. Use a settings folder of your own.")
                          : Tr.pick("两个 Zorvel 同时使用同一个设置文件夹时，其中一个可能会被退出登录。请确认这个文件夹存在并且你可以打开它。",
                                    "When two Zorvels use one settings folder, one of them can be signed out. Check that the folder exists and that you can open it.")
                color: ThemePalette.text
                font_size: 14
                line_height: 21
                wrap: Text.WordWrap
            }
            Item {
                width: parent.width
                height: 8
            }
            Row {
                objectName: "StartNoticeButtons"
                anchors.right: parent.right
                spacing: 10
                layoutDirection: Qt.LeftToRight

                AppButton {
                    id: quit_button
                    objectName: "StartNoticeQuitButton"
                    visible: !notice.not_responding
                    width: Math.max(88, label_width + 32)
                    height: 36
                    variant: "secondary"
                    text: Tr.pick("退出", "Quit")
                    label_font_size: 14
                    onClicked: notice.give(0)
                }
                AppButton {
                    id: main_button
                    objectName: "StartNoticeMainButton"
                    width: Math.max(88, label_width + 32)
                    height: 36
                    variant: "primary"
                    text: notice.not_responding ? Tr.pick("关闭", "Close") : Tr.pick("仍然启动", "Start anyway")
                    label_font_size: 14
                    focus: true
                    onClicked: notice.give(notice.not_responding ? 0 : 1)
                }
            }
        }
    }

    Component.onCompleted: main_button.forceActiveFocus()
}
