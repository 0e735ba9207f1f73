// The gallery page in Debian's chromium, driven by playwright-core, served on
// 127.0.0.1 from the build's copy of the pages, over an in-memory stand-in
// for the application's "api" object (stub-api.js).
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const fs = require("node:fs");
const http = require("node:http");
const path = require("node:path");
const { chromium } = require("playwright-core");

const webDir = process.env.GALLERY_WEB_DIR;
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const stubScript = fs.readFileSync(path.join(__dirname, "stub-api.js"), "utf8");
// A one-pixel PNG served for every preview that exists.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==",
                          "base64");
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".png": "image/png",
                ".svg": "image/svg+xml", ".ttf": "font/ttf", ".woff": "font/woff", ".eot": "application/vnd.ms-fontobject" };

let server;
let baseUrl;
let browser;
let page;
let run = 0;
let currentSeed = null;
const servedPreviews = [];

before(async () => {
    assert.ok(webDir && fs.existsSync(path.join(webDir, "galleryweb.html")), "GALLERY_WEB_DIR holds the built pages");
    server = http.createServer((request, response) => {
        const url = decodeURIComponent(request.url.split("?")[0]);
        if (url === "/seed") {
            response.writeHead(200, { "Content-Type": "application/json", "Cache-Control": "no-store" });
            response.end(JSON.stringify(currentSeed));
            return;
        }
        if (url.startsWith("/previews/")) {
            // Only the page of this run counts: the page before it may still
            // have requests on their way, late on a busy machine.
            if ((request.headers.referer || "").endsWith(`run=${run}`))
                servedPreviews.push(url.slice("/previews/".length));
            if (url.includes("missing")) {
                response.writeHead(404);
                response.end();
                return;
            }
            response.writeHead(200, { "Content-Type": "image/png" });
            response.end(PIXEL);
            return;
        }
        const file = path.join(webDir, path.normalize(url));
        if (!file.startsWith(webDir) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
            response.writeHead(404);
            response.end();
            return;
        }
        response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
        response.end(fs.readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    baseUrl = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
        executablePath: chromiumPath,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-dev-shm-usage"],
    });
    // One page for all tests (a new one is slow to start): each test loads the
    // gallery afresh over the catalogue it sets.
    const context = await browser.newContext({ viewport: { width: 1048, height: 555 } });
    page = await context.newPage();
    page.on("pageerror", (error) => { page.errors.push(String(error)); });
    await page.addInitScript(`(function () {
        var request = new XMLHttpRequest();
        request.open("GET", "/seed", false);
        request.send();
        window.__gallerySeed = JSON.parse(request.responseText);
    })();\n${stubScript}`);
});

after(async () => {
    if (browser)
        await browser.close();
    if (server)
        server.close();
});

function row(id, overrides = {}) {
    const video = !(overrides.file_name || "").match(/\.(png|jpg|gif)$/) && id % 2 === 0;
    const name = overrides.file_name || (video ? `${id}.mp4` : `${id}.png`);
    return Object.assign({
        _rowid_: id,
        file_id: id,
        file_name: name,
        file_preview: video ? `${id}.jpg` : name,
        file_preview_gif: "false",
        file_pseudoname: `capture ${String(id).padStart(3, "0")}`,
        file_created: 1700000000 + id,
        file_duration: video ? id : 0,
        file_size: 1000 * id,
        file_uploaded: "false",
        file_toupload: "false",
    }, overrides);
}

function rows(count, first = 1) {
    return Array.from({ length: count }, (_, i) => row(first + i));
}

// Opens the page over a catalogue and waits until its first list is shown.
async function openGallery(seedRows, options = {}) {
    servedPreviews.length = 0;
    currentSeed = { rows: seedRows, signedIn: options.signedIn || 0, online: options.online || "0",
                    failDeletion: !!options.failDeletion };
    page.errors = [];
    await page.mouse.move(0, 0);
    await page.goto(`${baseUrl}/galleryweb.html?run=${++run}`);
    await page.waitForFunction(() => document.querySelector("#tabs.ready"));
    await settled(page);
    return page;
}

// Waits until no answer is pending and no card is on its way out.
async function settled(page) {
    await page.waitForFunction(() => window.pendingAnswers === 0 && !document.querySelector(".fileItems.deleting")
        && !document.querySelector("#loading-veil").classList.contains("shown"));
}

const calls = (page, name) => page.evaluate((n) => apiCalls.filter((c) => c.name === n).map((c) => c.args), name);
const clearCalls = (page) => page.evaluate(() => { apiCalls.length = 0; });
const cardIds = (page) => page.$$eval("#container .fileItems", (cards) => cards.map((c) => Number(c.getAttribute("_id"))));
const text = (page, selector) => page.$eval(selector, (e) => e.textContent);
const counts = (page) => page.$$eval("#tabs .tab .count", (e) => e.map((c) => Number(c.textContent)));

async function hoverAndClick(page, fileId, selector) {
    await page.hover(`#fileItem${fileId} .image-holder`);
    await page.click(`#fileItem${fileId} ${selector}`);
}

async function confirmDialog(page) {
    await page.waitForSelector(".ajs-dialog .ajs-ok", { state: "visible" });
    const message = await page.$eval(".alertify:not(.ajs-hidden) .ajs-content", (e) => e.innerHTML);
    const title = await page.$eval(".alertify:not(.ajs-hidden) .ajs-header", (e) => e.textContent);
    await page.click(".alertify:not(.ajs-hidden) .ajs-ok");
    return { message, title };
}

async function scrollToBottom(page) {
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
}

test("pages of 30 are fetched while scrolling, until every capture is listed", async () => {
    const page = await openGallery(rows(75));
    assert.equal((await cardIds(page)).length, 30);
    assert.deepEqual(await counts(page), [75, 38, 37]);
    // Newest first by default.
    assert.equal((await cardIds(page))[0], 75);

    for (const expected of [60, 75]) {
        await scrollToBottom(page);
        await page.waitForFunction((n) => document.querySelectorAll("#container .fileItems").length === n, expected);
    }
    await scrollToBottom(page);
    await page.evaluate(() => window.dispatchEvent(new Event("scroll")));
    const limits = await calls(page, "invokeGalleryInfoSearchLimit");
    assert.deepEqual(limits, [[0, true, 30, 0], [0, true, 30, 30], [0, true, 30, 60]]);
    assert.deepEqual(await cardIds(page), Array.from({ length: 75 }, (_, i) => 75 - i));
    assert.equal(await text(page, "#shown-count"), "75");
    assert.deepEqual(page.errors, []);
});

test("previews load only near the visible area, and a missing one says so", async () => {
    const seed = rows(30);
    seed[0] = row(1, { file_name: "1 #?%.png", file_preview: "1 #?%.png" });
    seed[1] = row(2, { file_name: "2.mp4", file_preview: "missing.jpg" });
    const page = await openGallery(seed);
    await page.waitForFunction(() => document.querySelector("#fileItem30.loaded"));
    // Far below the window: not requested yet.
    assert.ok(await page.$eval("#fileItem1", (c) => c.classList.contains("lazy")));
    assert.ok(!servedPreviews.includes("1.png"));
    await scrollToBottom(page);
    await page.waitForFunction(() => document.querySelector("#fileItem1.loaded") && document.querySelector("#fileItem2.loaded"));
    // Names are percent-encoded, so odd characters stay part of the name.
    assert.ok(servedPreviews.includes("1 #?%.png"));
    assert.ok(await page.$eval("#fileItem2", (c) => c.classList.contains("not-found-image")));
    assert.ok(await page.isVisible("#fileItem2 .not-found-text"));
    assert.equal(await text(page, "#fileItem2 .not-found-text"), "Image not found");
});

test("the search runs once after the last keystroke and counts every tab", async () => {
    const seed = rows(12);
    seed[4].file_pseudoname = "Holiday beach";
    seed[5].file_pseudoname = "holiday hills";
    const page = await openGallery(seed);
    await clearCalls(page);
    // Three keystrokes in one go: the wait restarts with each.
    await page.evaluate(() => {
        const field = document.getElementById("search-input");
        for (const value of ["h", "ho", "hol"]) {
            field.value = value;
            field.dispatchEvent(new Event("input"));
        }
    });
    await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoSearch"));
    await settled(page);
    const searches = await calls(page, "invokeGalleryInfoSearch");
    assert.deepEqual(searches, [[0, 0, -1, -1, 0, 0, "hol", -1]]);
    assert.deepEqual((await calls(page, "invokeGalleryInfoSearchCount")).map((a) => a[7]).sort(), [-1, 0, 1]);
    assert.deepEqual((await calls(page, "invokeGalleryInfoSearchLimit"))[0][3], 0);
    assert.deepEqual(await cardIds(page), [6, 5]);
    assert.ok(await page.isVisible("#search-clear"));

    // The "X" empties the field and lists everything again at once.
    await page.click("#search-clear");
    await page.waitForFunction(() => document.querySelectorAll("#container .fileItems").length === 12);
    assert.ok(!(await page.isVisible("#search-clear")));

    await page.fill("#search-input", "nothing like it");
    await page.waitForSelector("#no-found");
    assert.equal(await text(page, "#no-found"), "VellaroNo found results.");
});

test("tabs filter by kind; the selected tab ignores clicks", async () => {
    const page = await openGallery(rows(9));
    await clearCalls(page);
    await page.click("#tabs .tab[type='1']");
    await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoSearch"));
    await settled(page);
    assert.deepEqual(await calls(page, "invokeGalleryInfoSearchCount"), [[0, 0, -1, -1, 0, 0, "", 1]]);
    assert.deepEqual((await calls(page, "invokeGalleryInfoSearch")).map((a) => a[7]), [1]);
    assert.deepEqual(await cardIds(page), [8, 6, 4, 2]);
    assert.equal(await text(page, "#link-total"), "4");

    await clearCalls(page);
    await page.click("#tabs .tab[type='1']");
    await page.click("#tabs .tab[type='0']");
    await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoSearch"));
    await settled(page);
    assert.deepEqual((await calls(page, "invokeGalleryInfoSearch")).map((a) => a[7]), [0]);
    assert.deepEqual(await cardIds(page), [9, 7, 5, 3, 1]);
});

test("sort entries and the order button reorder the list", async () => {
    const seed = [row(1, { file_pseudoname: "b", file_size: 30 }), row(2, { file_pseudoname: "c", file_size: 10 }),
                  row(3, { file_pseudoname: "a", file_size: 20 })];
    const page = await openGallery(seed);
    const cases = [
        { entry: "Name", ids: [2, 1, 3], order: [2, true] },
        { entry: "Size", ids: [1, 3, 2], order: [3, true] },
        { toggleOrder: true, ids: [2, 3, 1], order: [3, false], tip: "Ascending" },
        { entry: "Date", ids: [1, 2, 3], order: [0, false], tip: "Ascending" },
    ];
    for (const step of cases) {
        await clearCalls(page);
        if (step.entry) {
            await page.click("#sort-current-box");
            assert.ok(await page.isVisible("#sort-entries"));
            await page.click(`#sort-entries .sort-entry:text-is("${step.entry}")`);
            assert.equal(await text(page, "#sort-current"), step.entry);
            assert.ok(!(await page.isVisible("#sort-entries")));
        } else {
            await page.click("#order-button");
        }
        await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoSearch"));
        await settled(page);
        assert.deepEqual((await calls(page, "invokeGalleryInfoSearchLimit"))[0].slice(0, 2), step.order);
        assert.deepEqual(await cardIds(page), step.ids, JSON.stringify(step));
        if (step.tip)
            assert.equal(await text(page, "#order-button .tip"), step.tip);
    }
    // A click elsewhere closes the open drop-down.
    await page.click("#sort-current-box");
    await page.click("#search-box");
    assert.ok(!(await page.isVisible("#sort-entries")));
});

test("cards show the kind, the duration and the share button their row calls for", async () => {
    const cases = [
        { row: row(1, { file_name: "1.mp4", file_preview: "1.jpg", file_duration: 3725 }), video: true, duration: "01:02:05" },
        { row: row(2, { file_name: "2.mp4", file_preview: "2.jpg", file_duration: 59 }), video: true, duration: "00:59" },
        { row: row(3, { file_name: "3.mp4", file_preview: "3.jpg", file_duration: 0 }), video: true, duration: "00:00" },
        { row: row(4, { file_name: "4.png", file_preview: "4.png" }), video: false },
        { row: row(5, { file_name: "5.JPG", file_preview: "5.JPG" }), video: false },
        { row: row(6, { file_uploaded: "true" }), share: ["sharable-link", "Get Sharable link", "invokeGetUploadUrl"] },
        { row: row(7, { file_toupload: "true" }), share: ["uploading", "Uploading...", null] },
        { row: row(8, {}), share: ["share-button", "Get Sharable link", "invokeShareClicked"] },
    ];
    const page = await openGallery(cases.map((c) => c.row), { signedIn: 3 });
    for (const c of cases) {
        const id = c.row.file_id;
        if (c.video !== undefined) {
            assert.equal(await page.$(`#fileItem${id} .play-video`) !== null, c.video, `play symbol of ${id}`);
            const duration = await page.$(`#fileItem${id} .duration`);
            assert.equal(duration ? await duration.textContent() : undefined, c.duration, `duration of ${id}`);
        }
        if (c.share) {
            const [cls, tip, call] = c.share;
            assert.ok(await page.$(`#fileItem${id} .share-button.${cls}`), `share button of ${id}`);
            assert.equal(await text(page, `#fileItem${id} .share-button .tip`), tip);
            await clearCalls(page);
            await hoverAndClick(page, id, ".share-button");
            await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
            const made = (await page.evaluate(() => apiCalls.map((x) => x.name)));
            assert.deepEqual(made, call ? [call] : [], `click on the share button of ${id}`);
        }
    }
    // Not signed in: every card offers the link through the upload address.
    const signedOut = await openGallery([row(8, {})]);
    assert.ok(await signedOut.$("#fileItem8 .share-button.sharable-link"));
    await hoverAndClick(signedOut, 8, ".share-button");
    await signedOut.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGetUploadUrl"));
});

test("the preview button and the hover layer open the capture", async () => {
    const page = await openGallery(rows(2));
    await hoverAndClick(page, 2, ".preview-button");
    await page.hover("#fileItem1 .image-holder");
    await page.click("#fileItem1 .overlay_hover", { position: { x: 20, y: 140 } });
    await page.waitForFunction(() => apiCalls.filter((c) => c.name === "invokeOpenPlayer").length === 2);
    assert.deepEqual(await calls(page, "invokeOpenPlayer"), [[2], [1]]);
});

test("a GIF plays while the pointer is over its preview", async () => {
    const page = await openGallery([row(2, { file_preview_gif: "true" })]);
    await page.waitForSelector("#fileItem2.loaded");
    const source = () => page.$eval("#fileItem2 .preview-image", (i) => new URL(i.src).pathname);
    assert.equal(await source(), "/previews/2.jpg");
    await page.hover("#fileItem2 .image-holder");
    assert.equal(await source(), "/previews/2.gif");
    await page.mouse.move(1000, 500);
    assert.equal(await source(), "/previews/2.jpg");
});

test("titles are renamed trimmed, by the check mark or Enter", async () => {
    const page = await openGallery(rows(2));
    const cases = [
        { id: 2, typed: "  new title  ", end: "click", stored: "new title" },
        { id: 1, typed: "", end: "enter", stored: "" },
        { id: 2, typed: "new title", end: "enter", stored: null }, // unchanged: no call
    ];
    for (const c of cases) {
        await clearCalls(page);
        await page.click(`#fileItem${c.id} .edit-container`);
        assert.equal(await page.$eval(`#fileItem${c.id} .title-input`, (f) => f.readOnly), false);
        assert.equal(await text(page, `#fileItem${c.id} .edit-container`), "\ue01c");
        assert.equal(await page.evaluate(() => document.activeElement.className), "title-input");
        await page.fill(`#fileItem${c.id} .title-input`, c.typed);
        if (c.end === "click")
            await page.click(`#fileItem${c.id} .edit-container`);
        else
            await page.press(`#fileItem${c.id} .title-input`, "Enter");
        assert.equal(await page.$eval(`#fileItem${c.id} .title-input`, (f) => f.readOnly), true);
        assert.equal(await text(page, `#fileItem${c.id} .edit-container`), "\ue617");
        if (c.stored === null) {
            assert.equal(await page.$(`#fileItem${c.id} .card-veil`), null);
        } else {
            await page.waitForFunction(() => apiCalls.some((x) => x.name === "invokeUpdatePseudoName"));
            assert.deepEqual(await calls(page, "invokeUpdatePseudoName"), [[c.id, c.stored]]);
            await page.waitForFunction((id) => !document.querySelector(`#fileItem${id} .card-veil`), c.id);
        }
        // The field keeps what was typed.
        assert.equal(await page.$eval(`#fileItem${c.id} .title-input`, (f) => f.value), c.typed);
    }
    assert.deepEqual(await calls(page, "invokeUpdatePseudoName"), []);
});

test("markup in a title is shown as text and never runs", async () => {
    const title = "<img src=x onerror=\"window.pwned=1\"><b>bold</b>";
    const page = await openGallery([row(1, { file_pseudoname: title })]);
    assert.equal(await page.$eval("#fileItem1 .title-input", (f) => f.value), title);
    assert.equal(await page.$eval("#fileItem1 .preview-image", (i) => i.alt), title);
    assert.equal(await page.$$eval("#fileItem1 b, #fileItem1 img:not(.preview-image)", (e) => e.length), 0);
    await hoverAndClick(page, 1, ".delete-button");
    await page.waitForSelector(".ajs-dialog .ajs-ok", { state: "visible" });
    assert.equal(await page.$eval(".alertify:not(.ajs-hidden) .ajs-content .mark-red", (e) => e.textContent), title);
    await page.click(".alertify:not(.ajs-hidden) .ajs-cancel");
    // Also when the card is rebuilt by the application.
    await page.evaluate(() => callbackUpdateFileId(1));
    await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoItems"));
    await page.waitForSelector("#fileItem1.loaded");
    assert.equal(await page.evaluate(() => window.pwned), undefined);
    assert.deepEqual(await calls(page, "invokeDeleteGalleryFiles"), []);
});

test("deleting one card asks first, then updates the counts", async () => {
    const page = await openGallery(rows(3));
    assert.deepEqual(await counts(page), [3, 2, 1]);
    await hoverAndClick(page, 2, ".delete-button");
    const dialog = await confirmDialog(page);
    assert.equal(dialog.title, "Warning");
    assert.equal(dialog.message, "You are about to delete <span class=\"mark-red\">capture 002</span>, are you sure?");
    await settled(page);
    assert.deepEqual(await calls(page, "invokeDeleteGalleryFiles"), [[[2]]]);
    assert.deepEqual(await cardIds(page), [3, 1]);
    assert.deepEqual(await counts(page), [2, 2, 0]);
    assert.equal(await text(page, "#link-total"), "2");

    // Cancel deletes nothing.
    await hoverAndClick(page, 3, ".delete-button");
    await page.waitForSelector(".ajs-dialog .ajs-cancel", { state: "visible" });
    await page.click(".alertify:not(.ajs-hidden) .ajs-cancel");
    assert.equal((await calls(page, "invokeDeleteGalleryFiles")).length, 1);

    for (const id of [3, 1]) {
        await hoverAndClick(page, id, ".delete-button");
        await confirmDialog(page);
        await page.waitForFunction((n) => !document.getElementById(`fileItem${n}`), id);
    }
    await page.waitForSelector("#no-found");
    assert.deepEqual(await counts(page), [0, 0, 0]);
});

test("a failed deletion says so and keeps the card", async () => {
    const page = await openGallery(rows(1), { failDeletion: true });
    await hoverAndClick(page, 1, ".delete-button");
    await confirmDialog(page);
    await page.waitForFunction(() => /Error on delete, please try again!/.test(document.body.textContent));
    assert.deepEqual(await cardIds(page), [1]);
    assert.deepEqual(await counts(page), [1, 1, 0]);
});

test("signed in but offline: the deleted capture leaves the list all the same", async () => {
    const page = await openGallery([row(1, { file_uploaded: "true" }), row(3)], { signedIn: 67, online: "0" });
    await hoverAndClick(page, 1, ".delete-button");
    await confirmDialog(page);
    await page.waitForFunction(() => !document.getElementById("fileItem1"));
    assert.deepEqual(await counts(page), [1, 1, 0]);
    await page.waitForFunction(() => /You are currently offline/.test(document.querySelector(".alertify-notifier").textContent));
});

test("bulk selection and deletion, with and without everything matching", async () => {
    const cases = [
        // Everything matching through the link: one mass deletion with no exclusions.
        { link: true, deselect: null, call: "invokeGalleryMassDelete", exclusions: [], left: [], message: "40 items" },
        // The link, then one shown card deselected: that card is excluded.
        { link: true, deselect: 40, call: "invokeGalleryMassDelete", exclusions: [40], left: [40], message: "39 items" },
        // Only cards picked by hand: their ids.
        { picks: [40, 38], call: "invokeDeleteGalleryFiles", ids: [40, 38], left: 38, message: "2 items" },
    ];
    for (const c of cases) {
        const page = await openGallery(rows(40));
        if (c.link) {
            await page.click("#select-all");
            assert.equal(await text(page, "#selected-count"), "30");
            // The bar opens by growing over 0.3 s: wait for it to take room.
            await page.waitForSelector("#pagination-settings.open", { state: "visible" });
            assert.equal(await text(page, "#select-all-link"), "(or select all 40)");
            await page.click("#select-all-link");
            assert.equal(await text(page, "#selected-count"), "40");
            assert.ok(!(await page.isVisible("#select-all-link")));
            if (c.deselect) {
                await hoverAndClick(page, c.deselect, ".container-selector");
                assert.equal(await text(page, "#selected-count"), "39");
                assert.ok(await page.isVisible("#select-all-link"));
                assert.ok(!(await page.$eval("#select-all", (e) => e.classList.contains("checked"))));
            }
        } else {
            for (const id of c.picks)
                await hoverAndClick(page, id, ".container-selector");
            assert.equal(await text(page, "#selected-count"), String(c.picks.length));
        }
        await page.click("#mass-delete");
        const dialog = await confirmDialog(page);
        assert.equal(dialog.message, `You are about to delete <span class="mark-red">${c.message.split(" ")[0]}</span> `
                     + `${c.message.split(" ")[1]} from section: <b>All</b>, are you sure?`);
        await settled(page);
        const made = await calls(page, c.call);
        assert.equal(made.length, 1, JSON.stringify(c));
        if (c.call === "invokeGalleryMassDelete")
            assert.deepEqual(made[0], [0, 0, -1, -1, 0, 0, "", -1, c.exclusions]);
        else
            assert.deepEqual(made[0], [c.ids]);
        const remaining = await page.evaluate(() => catalogue.map((r) => r.file_id));
        if (Array.isArray(c.left)) {
            assert.deepEqual(remaining, c.left);
            assert.deepEqual(await cardIds(page), c.left);
            assert.deepEqual((await counts(page))[0], c.left.length);
        } else {
            assert.equal(remaining.length, c.left);
            assert.equal((await counts(page))[0], c.left);
        }
        assert.equal(await text(page, "#selected-count"), "0");
        assert.ok(!(await page.isVisible("#pagination-settings.open")));
        if (!remaining.length)
            await page.waitForSelector("#no-found");
    }
});

test("select all toggles, the bar closes, and new pages follow the selection mode", async () => {
    const page = await openGallery(rows(35));
    await page.click("#select-all .select-all-text");
    assert.equal(await page.$$eval(".fileItems.selected", (e) => e.length), 30);
    await page.click("#select-all-link");
    await scrollToBottom(page);
    await page.waitForFunction(() => document.querySelectorAll("#container .fileItems").length === 35);
    // Everything matching was selected: the appended cards arrive selected.
    assert.equal(await page.$$eval(".fileItems.selected", (e) => e.length), 35);
    await page.click("#bar-close");
    assert.equal(await page.$$eval(".fileItems.selected", (e) => e.length), 0);
    await page.waitForFunction(() => document.getElementById("selected-count").textContent === "0");
    assert.ok(!(await page.isVisible("#pagination-settings.open")));

    const empty = await openGallery([]);
    await empty.click("#select-all");
    await empty.waitForFunction(() => /No files to select!/.test(document.body.textContent));
});

test("the application's page functions add, rebuild, remove and refresh cards", async () => {
    const page = await openGallery(rows(3));
    await page.waitForSelector("#fileItem1.loaded");

    // A new capture goes first, counted in its kind, searched or not.
    await page.evaluate(() => { catalogue.push({ ...catalogue[0], _rowid_: 9, file_id: 9, file_name: "9.mp4",
                                                 file_preview: "9.jpg", file_pseudoname: "nine", file_duration: 5,
                                                 file_created: 1700000099 }); });
    await page.evaluate(() => callbackUpdateFileId(9));
    await page.waitForSelector("#fileItem9.loaded");
    assert.deepEqual(await cardIds(page), [9, 3, 2, 1]);
    assert.deepEqual(await counts(page), [4, 2, 2]);
    assert.equal(await text(page, "#link-total"), "4");

    // A changed capture is rebuilt in place and its preview loads again.
    await page.evaluate(() => { catalogue.find((r) => r.file_id === 2).file_pseudoname = "renamed elsewhere"; });
    await page.evaluate(() => callbackUpdateFileId(2));
    await page.waitForFunction(() => document.querySelector("#fileItem2 .title-input").value === "renamed elsewhere");
    await page.waitForSelector("#fileItem2.loaded");
    assert.deepEqual(await cardIds(page), [9, 3, 2, 1]);

    // Uploaded: only a missing card is added.
    await clearCalls(page);
    await page.evaluate(() => callbackUploadedFileId(3));
    assert.deepEqual(await calls(page, "invokeGalleryInfoItems"), []);

    // Removed elsewhere (deleted from the catalogue first, as the application
    // does): the card goes; an unknown id changes nothing.
    await page.evaluate(() => {
        catalogue.splice(catalogue.findIndex((r) => r.file_id === 3), 1);
        callbackRemoveFileId(77);
        callbackRemoveFileId(3);
    });
    await page.waitForFunction(() => !document.getElementById("fileItem3"));
    assert.deepEqual(await cardIds(page), [9, 2, 1]);
    assert.equal(await page.evaluate(() => totalCount), 3);

    // A videos tab does not show a new image, but counts it (with 1.png, 2 images).
    await page.click("#tabs .tab[type='1']");
    await settled(page);
    await page.evaluate(() => { catalogue.push({ ...catalogue[0], _rowid_: 10, file_id: 10, file_name: "10.png",
                                                 file_preview: "10.png", file_pseudoname: "ten" }); });
    await page.evaluate(() => callbackUpdateFileId(10));
    await page.waitForFunction(() => document.querySelector("#tabs .tab[type='0'] .count").textContent === "2");
    assert.equal(await page.$("#fileItem10"), null);

    // A refresh counts again and lists from the start.
    await clearCalls(page);
    await page.evaluate(() => callbackRefreshGallery());
    await page.waitForFunction(() => apiCalls.some((c) => c.name === "invokeGalleryInfoSearch"));
    await settled(page);
    assert.deepEqual((await calls(page, "invokeGalleryInfoSearchCount")).map((a) => a[7]).sort(), [-1, 0, 1]);
    assert.deepEqual(await cardIds(page), [9, 2]);
    assert.deepEqual(page.errors, []);
});

test("a capture removed elsewhere leaves the counts and keeps the selection", async () => {
    // Removed elsewhere means deleted from the catalogue first, as the player does.
    const removeElsewhere = (page, id) => page.evaluate((n) => {
        catalogue.splice(catalogue.findIndex((r) => r.file_id === n), 1);
        callbackRemoveFileId(n);
    }, id);

    // Shown cards: the counts beside them follow; the selected ones stay selected.
    const page = await openGallery(rows(5));
    assert.deepEqual(await counts(page), [5, 3, 2]);
    await hoverAndClick(page, 4, ".container-selector");
    await hoverAndClick(page, 2, ".container-selector");
    await removeElsewhere(page, 4);
    assert.ok(await page.$eval("#fileItem4", (e) => e.classList.contains("selected")), "the card goes as it was");
    await page.waitForFunction(() => !document.getElementById("fileItem4"));
    assert.deepEqual(await counts(page), [4, 3, 1]);
    assert.equal(await text(page, "#link-total"), "4");
    assert.equal(await text(page, "#selected-count"), "1");
    assert.ok(await page.$eval("#fileItem2", (e) => e.classList.contains("selected")));
    assert.ok(await page.isVisible("#pagination-settings.open"));
    await removeElsewhere(page, 3);
    await page.waitForFunction(() => !document.getElementById("fileItem3"));
    assert.deepEqual(await counts(page), [3, 2, 1]);
    assert.equal(await text(page, "#selected-count"), "1");

    // Not shown on the selected tab: the counts still follow, the list stays.
    await page.click("#tabs .tab[type='0']");
    await settled(page);
    await removeElsewhere(page, 2);
    await settled(page);
    assert.deepEqual(await counts(page), [2, 2, 0]);
    assert.deepEqual(await cardIds(page), [5, 1]);

    // Everything matching selected through the link: it stays so, one fewer.
    const many = await openGallery(rows(40));
    await many.click("#select-all");
    await many.waitForSelector("#pagination-settings.open", { state: "visible" });
    await many.click("#select-all-link");
    assert.equal(await text(many, "#selected-count"), "40");
    await removeElsewhere(many, 40);
    await many.waitForFunction(() => !document.getElementById("fileItem40"));
    assert.deepEqual(await counts(many), [39, 20, 19]);
    assert.equal(await text(many, "#selected-count"), "39");
    assert.ok(!(await many.isVisible("#select-all-link")));
    assert.ok(await many.$eval("#select-all", (e) => e.classList.contains("checked")));
    assert.equal(await many.$$eval(".fileItems.selected", (e) => e.length), 29);
    assert.deepEqual(many.errors, []);
});

test("tips stay inside the window", async () => {
    for (const width of [1048, 900]) {
        await page.setViewportSize({ width, height: 555 });
        const shown = await openGallery(rows(4));
        const inside = async (selector) => {
            await shown.waitForFunction((s) => getComputedStyle(document.querySelector(s)).opacity === "1", selector);
            const r = await shown.$eval(selector, (e) => {
                const b = e.getBoundingClientRect();
                return { left: b.left, right: b.right, top: b.top, bottom: b.bottom, text: e.textContent };
            });
            const view = await shown.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
            assert.ok(r.left >= 0 && r.right <= view.width && r.top >= 0 && r.bottom <= view.height,
                      `${selector} "${r.text}" at ${JSON.stringify(r)} in ${JSON.stringify(view)}`);
            return r.text;
        };
        await shown.hover("#order-button");
        assert.equal(await inside("#order-button .tip"), "Descending");
        await shown.click("#order-button");
        await settled(shown);
        await shown.hover("#order-button");
        assert.equal(await inside("#order-button .tip"), "Ascending");
        // The card buttons of the last card in the first row.
        const last = await shown.evaluate(() => {
            const cards = Array.from(document.querySelectorAll("#container .fileItems"));
            return Number(cards.filter((c) => c.offsetTop === cards[0].offsetTop).pop().getAttribute("_id"));
        });
        for (const button of [".preview-button", ".share-button", ".delete-button"]) {
            await shown.hover(`#fileItem${last} .image-holder`);
            await shown.hover(`#fileItem${last} ${button}`);
            await inside(`#fileItem${last} ${button} .tip`);
        }
    }
    await page.setViewportSize({ width: 1048, height: 555 });
});
