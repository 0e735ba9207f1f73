// A stand-in for the application's "api" web-channel object, installed in the
// page before its scripts run: an in-memory catalogue with the application's
// search, paging, counting and deletion rules. Every call is recorded in
// window.apiCalls and answered asynchronously, as the channel does.
(function () {
    var seed = window.__gallerySeed || { rows: [], signedIn: 0, online: "0" };
    var rows = seed.rows.map(function (row) { return Object.assign({}, row); });
    var paging = null;
    window.apiCalls = [];
    window.catalogue = rows;
    // Answers called for and not yet delivered.
    window.pendingAnswers = 0;

    function record(name, args) {
        window.apiCalls.push({ name: name, args: args });
    }

    function answer(callback, value) {
        if (typeof callback !== "function")
            return;
        ++window.pendingAnswers;
        setTimeout(function () {
            try {
                callback(value);
            } finally {
                --window.pendingAnswers;
            }
        }, 0);
    }

    function isImage(row) { return /\.(jpg|png|gif)$/i.test(row.file_name); }

    function matching(text, media) {
        var needle = String(text || "").toLowerCase();
        return rows.filter(function (row) {
            if (media === 0 && !isImage(row))
                return false;
            if (media > 0 && isImage(row))
                return false;
            return String(row.file_pseudoname).toLowerCase().indexOf(needle) >= 0;
        });
    }

    var orderKeys = { 0: "file_created", 2: "file_pseudoname", 3: "file_size" };

    function split(args) {
        var list = Array.prototype.slice.call(args);
        var callback = typeof list[list.length - 1] === "function" ? list.pop() : null;
        return { list: list, callback: callback };
    }

    function deleteRows(ids) {
        var summary = { deleted_files: 0, deleted_videos: 0, deleted_images: 0, deleted_uploaded: 0,
                        notfound_files: 0, notfound_previews: 0, is_online: seed.online };
        ids.forEach(function (id) {
            var index = rows.findIndex(function (row) { return row.file_id === Number(id); });
            if (index < 0)
                return;
            var row = rows.splice(index, 1)[0];
            summary.deleted_files += 2;
            if (isImage(row))
                summary.deleted_images += 1;
            else
                summary.deleted_videos += 1;
            if (row.file_uploaded === "true")
                summary.deleted_uploaded += 1;
        });
        return JSON.stringify(summary);
    }

    var api = {
        readFilesPathStringValue: "/previews",
        invokeSignedInState: function () {
            var a = split(arguments);
            record("invokeSignedInState", a.list);
            answer(a.callback, seed.signedIn);
        },
        invokeGalleryInfoSearchCount: function () {
            var a = split(arguments);
            record("invokeGalleryInfoSearchCount", a.list);
            answer(a.callback, matching(a.list[6], a.list[7]).length);
        },
        invokeGalleryInfoSearchLimit: function () {
            var a = split(arguments);
            record("invokeGalleryInfoSearchLimit", a.list);
            paging = { orderBy: a.list[0], isDesc: a.list[1], limit: a.list[2], offset: a.list[3] };
            answer(a.callback, true);
        },
        invokeGalleryInfoSearch: function () {
            var a = split(arguments);
            record("invokeGalleryInfoSearch", a.list);
            var p = paging || { orderBy: 0, isDesc: true, limit: 50000, offset: 0 };
            paging = null;
            var key = orderKeys[p.orderBy] || "file_created";
            var found = matching(a.list[6], a.list[7]).slice().sort(function (x, y) {
                var d = x[key] < y[key] ? -1 : x[key] > y[key] ? 1 : x.file_id - y.file_id;
                return p.isDesc ? -d : d;
            });
            answer(a.callback, JSON.stringify(found.slice(p.offset, p.offset + p.limit), null, 4));
        },
        invokeGalleryInfoItems: function () {
            var a = split(arguments);
            record("invokeGalleryInfoItems", a.list);
            var ids = (a.list[0] || []).map(Number);
            answer(a.callback, JSON.stringify(rows.filter(function (row) { return ids.indexOf(row.file_id) >= 0; })));
        },
        invokeDeleteGalleryFiles: function () {
            var a = split(arguments);
            record("invokeDeleteGalleryFiles", a.list);
            answer(a.callback, seed.failDeletion ? "" : deleteRows(a.list[0] || []));
        },
        invokeGalleryMassDelete: function () {
            var a = split(arguments);
            record("invokeGalleryMassDelete", a.list);
            var excluded = (a.list[8] || []).map(Number);
            var ids = matching(a.list[6], a.list[7]).map(function (row) { return row.file_id; })
                .filter(function (id) { return excluded.indexOf(id) < 0; });
            answer(a.callback, deleteRows(ids));
        },
        invokeUpdatePseudoName: function (id, title) {
            record("invokeUpdatePseudoName", [id, title]);
            rows.forEach(function (row) { if (row.file_id === id) row.file_pseudoname = title; });
        }
    };
    ["invokeOpenPlayer", "invokeShareClicked", "invokeGetUploadUrl"].forEach(function (name) {
        api[name] = function () {
            var a = split(arguments);
            record(name, a.list);
            answer(a.callback, true);
        };
    });

    window.qt = { webChannelTransport: {} };
    window.QWebChannel = function (transport, ready) {
        setTimeout(function () { ready({ objects: { api: api } }); }, 0);
    };
})();
