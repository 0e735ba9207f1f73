// The gallery's logic: lists the captures from the application's "api"
// object page by page, and searches, sorts, selects, renames, shares and
// deletes them. The page keeps only what it shows; the catalogue is the
// application's.

var USER_LOGIN_STATE = 0;
var DELAY_SCROLL = 700;
var DEBOUNCE_DELAY = 255;
var ENTER_KEY_CODE = 13;
var MEDIA_TYPE_ALL = -1;
var MEDIA_TYPE_IMAGES = 0;
var MEDIA_TYPE_VIDEOS = 1;
var MEDIA_TYPES_STRING = { "-1": "all", "0": "images", "1": "videos" };

var dateMin = 0;
var dateMax = 0;
var durationMin = -1;
var durationMax = -1;
var fsizeMin = 0;
var fsizeMax = 0;
var searchText = "";
var media = MEDIA_TYPE_ALL;
var orderBy = 0;
var isDesc = true;
var limit = 30;
var offset = 0;
var totalCount = 0;
var lazyTolerance = 300;
var globalFilePath = "";
var fileSelected = "";

var api = null;
var selectedCount = 0;
var searchTimer = null;
var scrollTimer = null;
var countResetTimer = null;
var veilTimer = null;

function byId(id) { return document.getElementById(id); }
function cards() { return Array.prototype.slice.call(document.querySelectorAll("#container .fileItems")); }
function cardById(fileId) { return byId("fileItem" + fileId); }
function cardId(card) { return Number(card.getAttribute("_id")); }

// An answer that is not JSON (a failed statement answers with an empty text)
// ends its handling.
function parseAnswer(answer) {
    try {
        return JSON.parse(answer);
    } catch (e) {
        return null;
    }
}

function searchFieldText() { return byId("search-input").value; }

function selectedTab() { return document.querySelector("#tabs .tab.selected"); }
function selectedMedia() { return Number(selectedTab().getAttribute("type")); }
function tabOf(type) { return document.querySelector("#tabs .tab[type=\"" + type + "\"]"); }

function tabCount(type) { return Number(tabOf(type).querySelector(".count").textContent) || 0; }
function setTabCount(type, value) { tabOf(type).querySelector(".count").textContent = String(value); }

// The whole matching set is selected through the link when the link is hidden.
function everythingSelected() { return byId("select-all-link").classList.contains("hidden"); }
function setLinkShown(shown) { byId("select-all-link").classList.toggle("hidden", !shown); }
function setLinkTotal(value) { byId("link-total").textContent = String(value); }
function selectAllTicked() { return byId("select-all").classList.contains("checked"); }
function setSelectAllTicked(ticked) { byId("select-all").classList.toggle("checked", ticked); }

function openBar(open) {
    byId("pagination-settings").classList.toggle("open", open);
    document.body.classList.toggle("has-selection", open);
}

function setSelectedCount(value) {
    selectedCount = value;
    var label = byId("selected-count");
    label.textContent = String(value);
    label.classList.remove("pop");
    if (value !== 0) {
        void label.offsetWidth; // restarts the animation
        label.classList.add("pop");
    }
}

function showVeil() {
    clearTimeout(veilTimer);
    var veil = byId("loading-veil");
    veil.classList.remove("gone");
    veil.classList.add("shown");
}

function hideVeil() {
    var veil = byId("loading-veil");
    veil.classList.remove("shown");
    clearTimeout(veilTimer);
    veilTimer = setTimeout(function () { veil.classList.add("gone"); }, 1000);
}

function showEmptyStateIfNoCards() {
    var container = byId("container");
    if (!container.querySelector(".fileItems") && !byId("no-found"))
        container.appendChild(buildEmptyState());
}

function removeEmptyState() {
    var empty = byId("no-found");
    if (empty)
        empty.parentNode.removeChild(empty);
}

function updateShownCount() { byId("shown-count").textContent = String(cards().length); }

// Counting ------------------------------------------------------------------

function countTab(type) {
    api.invokeGalleryInfoSearchCount(dateMin, dateMax, durationMin, durationMax, fsizeMin, fsizeMax,
                                      searchFieldText(), type, function (count) {
        setTabCount(type, count);
        if (type === selectedMedia()) {
            totalCount = Number(count) || 0;
            setLinkTotal(totalCount);
        }
    });
}

function countAllTabs() {
    countTab(MEDIA_TYPE_ALL);
    countTab(MEDIA_TYPE_IMAGES);
    countTab(MEDIA_TYPE_VIDEOS);
}

// Fetching ------------------------------------------------------------------

function fetchList(append) {
    api.invokeSignedInState(function (state) {
        USER_LOGIN_STATE = Number(state) || 0;
        searchText = searchFieldText();
        media = selectedMedia();
        orderBy = Number(document.querySelector("#sort-entries .sort-entry.selected").getAttribute("type"));
        isDesc = byId("order-button").classList.contains("desc");
        offset = offset || 0;
        api.invokeGalleryInfoSearchLimit(orderBy, isDesc, limit, offset);
        api.invokeGalleryInfoSearch(dateMin, dateMax, durationMin, durationMax, fsizeMin, fsizeMax, searchText, media,
                                    function (answer) { showList(answer, append); });
    });
}

function showList(answer, append) {
    var rows = parseAnswer(answer);
    if (!Array.isArray(rows))
        return;
    var container = byId("container");
    if (!append)
        container.textContent = "";
    if (rows.length)
        removeEmptyState();
    rows.forEach(function (row) {
        container.appendChild(buildCard(row, USER_LOGIN_STATE, fileSelected));
    });
    if (!rows.length)
        showEmptyStateIfNoCards();
    updateShownCount();
    hideVeil();
    byId("tabs").classList.add("ready");
    loadVisiblePreviews();
    fileSelected = "";
}

function applyFilters() {
    clearSelection();
    showVeil();
    setTimeout(function () { fetchList(false); }, 50);
}

// Search, tabs, sort ----------------------------------------------------------

function runSearch() {
    clearTimeout(searchTimer);
    offset = 0;
    byId("search-clear").classList.toggle("hidden", searchFieldText() === "");
    countAllTabs();
    applyFilters();
}

function onSearchInput() {
    clearTimeout(searchTimer);
    searchTimer = setTimeout(runSearch, DEBOUNCE_DELAY);
}

function onTabClicked(tab) {
    if (tab.classList.contains("selected"))
        return;
    selectedTab().classList.remove("selected");
    tab.classList.add("selected");
    offset = 0;
    countTab(Number(tab.getAttribute("type")));
    applyFilters();
}

function setSortOpen(open) {
    byId("sort-dropdown").classList.toggle("open", open);
    byId("sort-arrow").textContent = open ? GLYPH.arrowUp : GLYPH.arrowDown;
}

function onSortEntryChosen(entry) {
    byId("sort-current").textContent = entry.textContent;
    setSortOpen(false);
    offset = 0;
    document.querySelector("#sort-entries .sort-entry.selected").classList.remove("selected");
    entry.classList.add("selected");
    applyFilters();
}

function onOrderClicked() {
    var button = byId("order-button");
    var desc = !button.classList.contains("desc");
    button.classList.toggle("desc", desc);
    button.querySelector(".tip").textContent = desc ? "Descending" : "Ascending";
    offset = 0;
    applyFilters();
}

// Scrolling, paging, previews -------------------------------------------------

function onScroll() {
    loadVisiblePreviews();
    document.body.classList.add("scrolling");
    clearTimeout(scrollTimer);
    scrollTimer = setTimeout(function () { document.body.classList.remove("scrolling"); },
                             window.scrollY > 50 ? DELAY_SCROLL : 0);
    var bottomReached = document.documentElement.scrollHeight <= Math.ceil(window.innerHeight + window.scrollY);
    if (bottomReached && offset + limit < totalCount) {
        if (everythingSelected()) {
            fileSelected = "selected";
        } else {
            fileSelected = "";
            setSelectAllTicked(false);
        }
        offset += limit;
        fetchList(true);
    }
}

function loadVisiblePreviews() {
    var bottom = window.innerHeight + window.scrollY + lazyTolerance;
    document.querySelectorAll("#container .fileItems.lazy").forEach(function (card) {
        var image = card.querySelector(".preview-image");
        if (!image || image.getAttribute("requested"))
            return;
        if (card.getBoundingClientRect().top + window.scrollY >= bottom)
            return;
        image.setAttribute("requested", "1");
        image.onload = function () {
            image.onload = null;
            card.classList.remove("lazy");
            card.classList.add("loaded");
        };
        image.onerror = function () {
            image.onerror = null;
            image.onload = null;
            card.classList.remove("lazy");
            card.classList.add("loaded", "not-found-image");
        };
        image.src = image.getAttribute("_src");
    });
}

// While the pointer is over a preview that has a GIF, the GIF plays.
function onPreviewHover(holder, entering) {
    var card = holder.parentNode;
    var image = holder.querySelector(".preview-image");
    if (!image || !image.getAttribute("_gif") || !card.classList.contains("loaded")
        || card.classList.contains("not-found-image"))
        return;
    image.src = image.getAttribute(entering ? "_gif" : "_src");
}

// Title editing ---------------------------------------------------------------

function toggleTitleEdit(card) {
    var field = card.querySelector(".title-input");
    var edit = card.querySelector(".edit-container");
    if (field.readOnly) {
        card.classList.add("editing");
        field.readOnly = false;
        field.focus();
        edit.firstChild.textContent = GLYPH.check;
        return;
    }
    finishTitleEdit(card);
}

function finishTitleEdit(card) {
    var field = card.querySelector(".title-input");
    var edit = card.querySelector(".edit-container");
    if (field.readOnly)
        return;
    card.classList.remove("editing");
    field.readOnly = true;
    edit.firstChild.textContent = GLYPH.pencil;
    var title = field.value.trim();
    if (title === field.getAttribute("original"))
        return;
    var veil = card.querySelector(".card-veil");
    if (!veil) {
        veil = element("div", "card-veil");
        veil.appendChild(element("div", "spinner"));
        card.appendChild(veil);
    }
    field.setAttribute("original", title);
    var fileId = cardId(card);
    setTimeout(function () {
        api.invokeUpdatePseudoName(fileId, title);
        veil.classList.add("fading");
        setTimeout(function () {
            if (veil.parentNode)
                veil.parentNode.removeChild(veil);
        }, 400);
    }, 300);
}

// Selecting -------------------------------------------------------------------

function toggleCardSelection(card) {
    cancelCountReset();
    if (!card.classList.contains("selected")) {
        card.classList.add("selected");
        setSelectedCount(selectedCount + 1);
        openBar(true);
        setLinkTotal(totalCount);
        if (selectedCount === totalCount) {
            setLinkShown(false);
            setSelectAllTicked(true);
        }
        return;
    }
    card.classList.remove("selected");
    var wasEverything = everythingSelected();
    setSelectedCount(Math.max(0, selectedCount - 1));
    if (selectedCount === 0)
        openBar(false);
    if (wasEverything) {
        setLinkShown(true);
        setSelectAllTicked(false);
    }
}

function onSelectAll() {
    var shown = cards();
    if (!shown.length) {
        alertify.alert("Warning", "No files to select!");
        return;
    }
    cancelCountReset();
    if (selectAllTicked()) {
        setSelectAllTicked(false);
        openBar(false);
        clearSelection();
        return;
    }
    shown.forEach(function (card) { card.classList.add("selected"); });
    setSelectAllTicked(true);
    setSelectedCount(shown.length);
    openBar(true);
    setLinkTotal(totalCount);
    setLinkShown(shown.length < totalCount);
}

function onSelectEverything() {
    cancelCountReset();
    setSelectedCount(totalCount);
    setLinkShown(false);
    setSelectAllTicked(true);
    cards().forEach(function (card) { card.classList.add("selected"); });
}

function cancelCountReset() {
    clearTimeout(countResetTimer);
    countResetTimer = null;
}

function clearSelection() {
    setSelectAllTicked(false);
    cancelCountReset();
    countResetTimer = setTimeout(function () {
        countResetTimer = null;
        setSelectedCount(0);
        setLinkShown(true);
    }, 400);
    openBar(false);
    cards().forEach(function (card) { card.classList.remove("selected"); });
}

// Deleting --------------------------------------------------------------------

function confirmDialog(message, onOk) {
    alertify.confirm("Warning", message, onOk, function () {});
}

function deleteOneCard(card) {
    var title = card.querySelector(".title-input").getAttribute("original");
    confirmDialog(deleteOneText(title), function () {
        api.invokeDeleteGalleryFiles([cardId(card)], function (answer) { afterDeletion(answer, [card]); });
    });
}

function deleteSelection() {
    var count = selectedCount;
    if (count <= 0)
        return;
    confirmDialog(deleteManyText(count, MEDIA_TYPES_STRING[selectedMedia()]), function () {
        showVeil();
        var selected = cards().filter(function (card) { return card.classList.contains("selected"); });
        var done = function (answer) { afterDeletion(answer, selected); };
        if (!everythingSelected() && selectedCount === selected.length) {
            api.invokeDeleteGalleryFiles(selected.map(cardId), done);
            return;
        }
        var exclusions = everythingSelected() ? [] : cards().filter(function (card) {
            return !card.classList.contains("selected");
        }).map(cardId);
        api.invokeGalleryMassDelete(dateMin, dateMax, durationMin, durationMax, fsizeMin, fsizeMax, searchFieldText(),
                                    selectedMedia(), exclusions, done);
    });
}

function removeCardLater(card) {
    card.classList.add("deleting");
    setTimeout(function () {
        if (card.parentNode)
            card.parentNode.removeChild(card);
        updateShownCount();
    }, 400);
}

function afterDeletion(answer, handled) {
    // No summary at all (a failed statement) is a failed deletion too.
    var summary = parseAnswer(answer);
    if (!summary || typeof summary !== "object" || !Number(summary.deleted_files)) {
        hideVeil();
        alertify.alert("Warning", "Error on delete, please try again!");
        return;
    }
    // The captures are gone from this computer whatever the network says: the
    // list follows. Only uploaded copies wait for the connection.
    if (summary.is_online === "0" && USER_LOGIN_STATE && Number(summary.deleted_uploaded) > 0)
        alertify.notify("You are currently offline, please check you internet connection!", "warning");
    var images = Number(summary.deleted_images) || 0;
    var videos = Number(summary.deleted_videos) || 0;
    totalCount = Math.max(0, totalCount - images - videos);
    setTabCount(MEDIA_TYPE_ALL, Math.max(0, tabCount(MEDIA_TYPE_ALL) - images - videos));
    setTabCount(MEDIA_TYPE_IMAGES, Math.max(0, tabCount(MEDIA_TYPE_IMAGES) - images));
    setTabCount(MEDIA_TYPE_VIDEOS, Math.max(0, tabCount(MEDIA_TYPE_VIDEOS) - videos));

    var selectedGone = 0;
    handled.forEach(function (card) {
        if (card.classList.contains("selected"))
            ++selectedGone;
        removeCardLater(card);
    });
    if (everythingSelected())
        selectedGone = Math.max(selectedGone, selectedCount - totalCount);
    setSelectedCount(Math.max(0, selectedCount - selectedGone));
    setLinkTotal(totalCount);

    if (selectedCount === 0 || totalCount === 0 || selectedCount > totalCount) {
        openBar(false);
        if (selectedCount > totalCount || totalCount === 0) {
            cards().forEach(function (card) { card.classList.remove("selected"); });
            setSelectedCount(0);
        }
    }
    if (totalCount > 0 && totalCount === selectedCount) {
        setLinkShown(false);
        setSelectAllTicked(true);
    } else {
        setLinkShown(true);
        setSelectAllTicked(false);
    }
    if (totalCount === 0)
        setTimeout(showEmptyStateIfNoCards, 400);
    hideVeil();
}

// Page functions the application calls ---------------------------------------

function insertCard(answer) {
    var rows = parseAnswer(answer);
    if (!Array.isArray(rows) || !rows.length)
        return;
    var row = rows[0];
    if (cardById(row.file_id))
        return;
    var kind = isImageFile(row.file_name) ? MEDIA_TYPE_IMAGES : MEDIA_TYPE_VIDEOS;
    setTabCount(MEDIA_TYPE_ALL, tabCount(MEDIA_TYPE_ALL) + 1);
    setTabCount(kind, tabCount(kind) + 1);
    var tab = selectedMedia();
    if (tab !== MEDIA_TYPE_ALL && tab !== kind)
        return;
    totalCount += 1;
    setLinkTotal(totalCount);
    if (everythingSelected()) {
        setLinkShown(true);
        setSelectAllTicked(false);
    }
    var container = byId("container");
    removeEmptyState();
    container.insertBefore(buildCard(row, USER_LOGIN_STATE), container.firstChild);
    updateShownCount();
    loadVisiblePreviews();
}

function callbackUpdateFileId(fileId) {
    if (!api)
        return;
    var card = cardById(fileId);
    api.invokeGalleryInfoItems([fileId], function (answer) {
        if (!card || !card.parentNode) {
            insertCard(answer);
            return;
        }
        var rows = parseAnswer(answer);
        if (!Array.isArray(rows) || !rows.length)
            return;
        fillCard(card, rows[0], USER_LOGIN_STATE);
        card.classList.remove("loaded", "not-found-image");
        card.classList.add("lazy");
        loadVisiblePreviews();
    });
}

function callbackUploadedFileId(fileId) {
    if (!api || cardById(fileId))
        return;
    api.invokeGalleryInfoItems([fileId], insertCard);
}

function callbackRemoveFileId(fileId) {
    var card = cardById(fileId);
    if (!card) {
        // Not shown here (another tab, or a page not fetched yet): the
        // counts are taken again, the list stays.
        if (api)
            countAllTabs();
        return;
    }
    if (card.classList.contains("deleting"))
        return;
    // The selection stays as it is (the card goes selected, everything
    // matching stays selected); only the capture that no longer exists
    // leaves the selected count, so that a deletion of the selection never
    // counts it.
    if (card.classList.contains("selected")) {
        selectedCount = Math.max(0, selectedCount - 1);
        byId("selected-count").textContent = String(selectedCount);
        if (selectedCount === 0)
            openBar(false);
    }
    var kind = card.classList.contains("video") ? MEDIA_TYPE_VIDEOS : MEDIA_TYPE_IMAGES;
    setTabCount(MEDIA_TYPE_ALL, Math.max(0, tabCount(MEDIA_TYPE_ALL) - 1));
    setTabCount(kind, Math.max(0, tabCount(kind) - 1));
    removeCardLater(card);
    totalCount -= 1;
    setLinkTotal(Math.max(0, totalCount));
    if (totalCount <= 0)
        setTimeout(showEmptyStateIfNoCards, 400);
}

// The application asks for a fresh list: the counts and the first page again.
function callbackRefreshGallery() {
    if (!api)
        return;
    offset = 0;
    countAllTabs();
    applyFilters();
}

function callbackGotShareURL(uri, file_id) {}

// Wiring ----------------------------------------------------------------------

function onContainerClick(event) {
    var target = event.target;
    var card = target.closest ? target.closest(".fileItems") : null;
    if (!card || card.classList.contains("deleting"))
        return;
    var fileId = cardId(card);
    if (target.closest(".container-selector")) {
        toggleCardSelection(card);
    } else if (target.closest(".preview-button")) {
        api.invokeOpenPlayer(fileId);
    } else if (target.closest(".delete-button")) {
        deleteOneCard(card);
    } else if (target.closest(".share-button")) {
        var share = target.closest(".share-button");
        if (share.getAttribute("share-action") === "url")
            api.invokeGetUploadUrl(fileId);
        else if (share.getAttribute("share-action") === "share")
            api.invokeShareClicked(fileId);
    } else if (target.classList.contains("overlay_hover")) {
        api.invokeOpenPlayer(fileId);
    } else if (target.closest(".edit-container")) {
        toggleTitleEdit(card);
    }
}

function wirePage() {
    byId("search-input").addEventListener("input", onSearchInput);
    byId("search-clear").addEventListener("click", function () {
        byId("search-input").value = "";
        runSearch();
    });
    document.querySelectorAll("#tabs .tab").forEach(function (tab) {
        tab.addEventListener("click", function () { onTabClicked(tab); });
    });
    byId("select-all").addEventListener("click", onSelectAll);
    byId("sort-current-box").addEventListener("click", function (event) {
        event.stopPropagation();
        setSortOpen(!byId("sort-dropdown").classList.contains("open"));
    });
    document.querySelectorAll("#sort-entries .sort-entry").forEach(function (entry) {
        entry.addEventListener("click", function (event) {
            event.stopPropagation();
            onSortEntryChosen(entry);
        });
    });
    document.addEventListener("click", function () {
        if (byId("sort-dropdown").classList.contains("open"))
            setSortOpen(false);
    });
    byId("order-button").addEventListener("click", onOrderClicked);
    byId("select-all-link").addEventListener("click", onSelectEverything);
    byId("mass-delete").addEventListener("click", deleteSelection);
    byId("bar-close").addEventListener("click", function () {
        setSelectAllTicked(false);
        openBar(false);
        clearSelection();
    });
    var container = byId("container");
    container.addEventListener("click", onContainerClick);
    container.addEventListener("keydown", function (event) {
        if (event.keyCode === ENTER_KEY_CODE && event.target.classList.contains("title-input"))
            finishTitleEdit(event.target.closest(".fileItems"));
    });
    container.addEventListener("mouseover", function (event) {
        var holder = event.target.closest(".image-holder");
        if (holder && !holder.contains(event.relatedTarget))
            onPreviewHover(holder, true);
    });
    container.addEventListener("mouseout", function (event) {
        var holder = event.target.closest(".image-holder");
        if (holder && !holder.contains(event.relatedTarget))
            onPreviewHover(holder, false);
    });
    window.addEventListener("scroll", onScroll);
}

function setUpDialogs() {
    alertify.defaults.notifier.position = "top-right";
    alertify.defaults.notifier.delay = 3;
    alertify.defaults.transition = "zoom";
    alertify.defaults.movable = false;
    alertify.defaults.glossary.title = "Warning";
}

document.addEventListener("DOMContentLoaded", function () {
    setUpDialogs();
    wirePage();
    new QWebChannel(qt.webChannelTransport, function (channel) {
        api = channel.objects.api;
        globalFilePath = api.readFilesPathStringValue;
        countAllTabs();
        fetchList(false);
    });
});
