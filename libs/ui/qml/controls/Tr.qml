pragma Singleton
import QtQml
import Zorvel.Ui.Facade

// Static interface texts: a Chinese/English pair, the entry of the interface language taken
// (Chinese unless the interface is English), "{}" placeholders then filled in order with
// values that are not translated ("{{" and "}}" stand for literal braces).
//
//   Tr.pick("重试", "Retry")
//   Tr.pick("无法连接到 {}", "Couldn't connect to {}", MainWindow.service_label)
//   Tr.format("{} / {}", a, b)
//
// Bindings that call these functions re-evaluate when the interface language changes.
// Texts that the application writes at run time go through UiTranslator.tr instead.
QtObject {
    function pick(zh, en) {
        const text = MainWindow.english_ui ? en : zh
        if (arguments.length <= 2)
            return format(text)
        return format.apply(null, [text].concat(Array.prototype.slice.call(arguments, 2)))
    }

    function format(pattern) {
        const source = String(pattern)
        let out = ""
        let next = 1
        for (let i = 0; i < source.length; ++i) {
            const c = source[i]
            if (c === "{" && source[i + 1] === "{") {
                out += "{"
                ++i
            } else if (c === "}" && source[i + 1] === "}") {
                out += "}"
                ++i
            } else if (c === "{" && source[i + 1] === "}") {
                out += next < arguments.length ? String(arguments[next]) : ""
                ++next
                ++i
            } else {
                out += c
            }
        }
        return out
    }
}
