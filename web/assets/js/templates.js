// Builders of the gallery's cards and texts. Titles and names come from the
// catalogue, which the user edits: they are always set as text or attribute
// values, and escaped where a text goes into a dialog's markup.

var ALLOWED_IMAGES = ["jpg", "png", "gif"];

var GLYPH = {
    magnifier: "\ue61d",
    check: "\ue01c",
    arrowDown: "\ue60c",
    arrowUp: "\ue60d",
    order: "\ue92d",
    bin: "\ue605",
    link: "\ue013",
    cloudUpload: "\ue608",
    eye: "\ue017",
    pencil: "\ue617"
};

function escapeHtml(text) {
    return String(text === undefined || text === null ? "" : text)
        .replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
        .replace(/"/g, "&quot;").replace(/'/g, "&#39;");
}

function fileExtension(name) {
    var text = String(name || "");
    var dot = text.lastIndexOf(".");
    return dot < 0 ? "" : text.slice(dot + 1).toLowerCase();
}

function isImageFile(name) {
    return ALLOWED_IMAGES.indexOf(fileExtension(name)) >= 0;
}

function twoDigits(n) {
    return (n < 10 ? "0" : "") + n;
}

// "mm:ss", or "hh:mm:ss" once there are hours.
function formatDuration(seconds) {
    var total = Math.floor(Number(seconds) || 0);
    if (total < 0)
        total = 0;
    var hours = Math.floor(total / 3600);
    var minutes = Math.floor((total % 3600) / 60);
    var secs = total % 60;
    var text = twoDigits(minutes) + ":" + twoDigits(secs);
    return hours ? twoDigits(hours) + ":" + text : text;
}

// The address of a file in the captures' folder: every part of the path is
// percent-encoded so that "#", "?" or "%" in a name stay part of the name.
function fileUrl(folder, name) {
    var path = String(folder || "").replace(/\\/g, "/").replace(/\/+$/, "") + "/" + String(name || "");
    return path.split("/").map(function (part, index) {
        // A drive letter ("C:") stays as it is.
        return index === 0 && /^[A-Za-z]:$/.test(part) ? part : encodeURIComponent(part);
    }).join("/");
}

// The GIF shown while the pointer is over a preview: the preview's name with
// its last three characters replaced.
function gifName(preview) {
    var text = String(preview || "");
    return text.length >= 3 ? text.slice(0, -3) + "gif" : text;
}

function element(tag, className, text) {
    var node = document.createElement(tag);
    if (className)
        node.className = className;
    if (text !== undefined)
        node.textContent = text;
    return node;
}

function glyph(code, extraClass) {
    return element("span", "glyph" + (extraClass ? " " + extraClass : ""), code);
}

function roundButton(className, code, tip) {
    var button = element("div", "hover-button " + className);
    button.appendChild(glyph(code));
    button.appendChild(element("span", "tip", tip));
    return button;
}

// The share button follows the row and the signed-in state.
function shareButton(row, loginState) {
    var button;
    if (row.file_uploaded === "true" || !loginState) {
        button = roundButton("share-button sharable-link", GLYPH.link, "Get Sharable link");
        button.setAttribute("item-id", String(row.file_id));
        button.setAttribute("share-action", "url");
    } else if (row.file_toupload === "true") {
        button = roundButton("share-button uploading", GLYPH.cloudUpload, "Uploading...");
    } else {
        button = roundButton("share-button", GLYPH.link, "Get Sharable link");
        button.setAttribute("share-action", "share");
    }
    return button;
}

// Fills a card with the content of its row.
function fillCard(card, row, loginState) {
    var title = row.file_pseudoname === undefined || row.file_pseudoname === null ? "" : String(row.file_pseudoname);
    var video = !isImageFile(row.file_name);
    while (card.firstChild)
        card.removeChild(card.firstChild);
    card.classList.toggle("video", video);

    var holder = element("div", "image-holder");
    var selector = element("div", "container-selector");
    var box = element("div", "checkbox-container");
    box.appendChild(glyph(GLYPH.check));
    selector.appendChild(box);
    holder.appendChild(selector);
    if (video) {
        var play = element("img", "play-video");
        play.setAttribute("src", "assets/images/play_video.png");
        play.setAttribute("alt", "");
        holder.appendChild(play);
    }
    holder.appendChild(element("div", "delete_overlay"));
    var hover = element("div", "overlay_hover");
    hover.appendChild(roundButton("preview-button", GLYPH.eye, "Preview"));
    hover.appendChild(shareButton(row, loginState));
    hover.appendChild(roundButton("delete-button", GLYPH.bin, "Delete"));
    holder.appendChild(hover);
    var image = element("img", "preview-image");
    image.setAttribute("alt", title);
    image.setAttribute("_src", fileUrl(globalFilePath, row.file_preview));
    if (row.file_preview_gif === "true")
        image.setAttribute("_gif", fileUrl(globalFilePath, gifName(row.file_preview)));
    holder.appendChild(image);
    holder.appendChild(element("div", "not-found-text", "Image not found"));
    if (video)
        holder.appendChild(element("div", "duration", formatDuration(row.file_duration)));
    card.appendChild(holder);

    var titleRow = element("div", "title-row");
    var field = element("input", "title-input");
    field.type = "text";
    field.readOnly = true;
    field.value = title;
    field.setAttribute("original", title);
    titleRow.appendChild(field);
    var edit = element("div", "edit-container");
    edit.id = String(row.file_id);
    edit.appendChild(glyph(GLYPH.pencil));
    titleRow.appendChild(edit);
    titleRow.appendChild(element("div", "border-bottom"));
    card.appendChild(titleRow);

    card.appendChild(element("div", "loading-background"));
    return card;
}

function buildCard(row, loginState, extraClass) {
    var card = element("div", "fileItems lazy" + (extraClass ? " " + extraClass : ""));
    card.id = "fileItem" + row.file_id;
    card.setAttribute("_id", String(row.file_id));
    return fillCard(card, row, loginState);
}

function buildEmptyState() {
    var block = element("div");
    block.id = "no-found";
    block.appendChild(element("div", "no-found-title", "Vellaro"));
    block.appendChild(element("div", "no-found-text", "No found results."));
    return block;
}

function deleteOneText(title) {
    return "You are about to delete <span class=\"mark-red\">" + escapeHtml(title) + "</span>, are you sure?";
}

function deleteManyText(count, section) {
    var name = String(section);
    return "You are about to delete <span class=\"mark-red\">" + count + "</span> " + (count === 1 ? "item" : "items")
        + " from section: <b>" + escapeHtml(name.charAt(0).toUpperCase() + name.slice(1)) + "</b>, are you sure?";
}
