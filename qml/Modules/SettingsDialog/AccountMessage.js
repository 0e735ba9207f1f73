.pragma library

// The row texts of the account message the cloud service sends with the
// account information. The message is data: this reader only picks literal
// texts out of it and never evaluates any part of it.
//
// Two layouts are understood:
// - a declarative description of the rows (it starts with an import or a
//   type name and a brace), where every row text is a quoted literal given
//   to a "caption:" or "text:" property (optionally wrapped in qsTr(...));
//   every other part, including non-literal values, is ignored;
// - anything else is plain text, one row per non-blank line.

var propertyLiteral = /\b(?:caption|text)\s*:\s*(?:qsTr\s*\(\s*)?("(?:[^"\\\r\n]|\\.)*"|'(?:[^'\\\r\n]|\\.)*')/g

function unquote(literal) {
    var body = literal.substring(1, literal.length - 1)
    return body.replace(/\\(u[0-9a-fA-F]{4}|.)/g, function (all, c) {
        switch (c[0]) {
        case "n": return c.length === 1 ? "\n" : all
        case "t": return c.length === 1 ? "\t" : all
        case "u": return c.length === 5 ? String.fromCharCode(parseInt(c.substring(1), 16)) : all
        default: return c
        }
    })
}

function isDeclarative(message) {
    return /^\s*(?:import\b|[A-Za-z_][\w.]*\s*\{)/.test(message)
}

function rowTexts(message) {
    if (typeof message !== "string" || message === "")
        return []
    var rows = []
    if (isDeclarative(message)) {
        var match
        propertyLiteral.lastIndex = 0
        while ((match = propertyLiteral.exec(message)) !== null) {
            var text = unquote(match[1]).trim()
            if (text !== "")
                rows.push(text)
        }
        return rows
    }
    var lines = message.split(/\r\n|\r|\n/)
    for (var i = 0; i < lines.length; ++i) {
        var line = lines[i].trim()
        if (line !== "")
            rows.push(line)
    }
    return rows
}
