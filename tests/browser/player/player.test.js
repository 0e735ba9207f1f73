// The player page and its frame in Debian's chromium, driven by playwright-core,
// served on 127.0.0.1 from the build's copy of the pages. The frame's
// resource addresses (qrc:) are served from the build's bundled player
// script and style; the web channel is a stand-in that answers with one
// catalogue row for a short clip made by ffmpeg.
"use strict";

const { test, before, after } = require("node:test");
const assert = require("node:assert/strict");
const { execFileSync } = require("node:child_process");
const fs = require("node:fs");
const http = require("node:http");
const os = require("node:os");
const path = require("node:path");
const { chromium } = require("playwright-core");

const webDir = process.env.PLAYER_WEB_DIR;
const assetsDir = process.env.PLAYER_ASSETS_DIR;
const chromiumPath = process.env.CHROMIUM || "/usr/bin/chromium";
const TYPES = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".mp4": "video/mp4",
                ".jpg": "image/jpeg", ".woff": "font/woff", ".ttf": "font/ttf", ".eot": "application/vnd.ms-fontobject" };

// The page's channel objects: the window's file and its catalogue row.
const STUB_CHANNEL = `
window.qt = { webChannelTransport: {} };
window.QWebChannel = function (transport, callback) {
    var row = { file_id: 5, file_name: "clip.mp4", file_preview: "clip.mp4.jpg", file_preview_gif: "false" };
    var objects = {
        player: { readFileId: 5 },
        api: {
            readFilesPathStringValue: "/media",
            invokeGalleryInfoItems: function (ids, answer) {
                setTimeout(function () { answer(JSON.stringify(ids[0] === 5 ? [row] : [])); }, 0);
            }
        }
    };
    setTimeout(function () { callback({ objects: objects }); }, 0);
};
`;

let server;
let baseUrl;
let browser;
let mediaDir;

function send(response, file, rewrite) {
    if (!fs.existsSync(file) || fs.statSync(file).isDirectory()) {
        response.writeHead(404);
        response.end();
        return;
    }
    let body = fs.readFileSync(file);
    if (rewrite)
        body = body.toString("utf8").replace(/qrc:\/\/\/qtwebchannel\/qwebchannel\.js/g, "/stub-channel.js")
            .replace(/qrc:\/\/\/assets\//g, "/qrc-assets/");
    response.writeHead(200, { "Content-Type": TYPES[path.extname(file)] || "application/octet-stream" });
    response.end(body);
}

before(async () => {
    assert.ok(webDir && fs.existsSync(path.join(webDir, "playerweb.html")), "PLAYER_WEB_DIR holds the built pages");
    assert.ok(assetsDir && fs.existsSync(path.join(assetsDir, "js", "player.js")), "PLAYER_ASSETS_DIR holds the bundle");
    mediaDir = fs.mkdtempSync(path.join(os.tmpdir(), "player-page-"));
    // A 3-second clip the frame can play.
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=10", "-t", "3",
                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart",
                            path.join(mediaDir, "clip.mp4")]);
    server = http.createServer((request, response) => {
        const url = decodeURIComponent(request.url.split("?")[0]);
        if (url === "/stub-channel.js") {
            response.writeHead(200, { "Content-Type": "text/javascript" });
            response.end(STUB_CHANNEL);
        } else if (url.startsWith("/qrc-assets/")) {
            send(response, path.join(assetsDir, path.normalize(url.slice("/qrc-assets/".length))));
        } else if (url.startsWith("/media/")) {
            send(response, path.join(mediaDir, path.basename(url)));
        } else {
            const file = path.join(webDir, path.normalize(url));
            send(response, file.startsWith(webDir) ? file : "", file.endsWith(".html"));
        }
    });
    await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
    baseUrl = `http://127.0.0.1:${server.address().port}`;
    browser = await chromium.launch({
        executablePath: chromiumPath,
        args: ["--no-sandbox", "--disable-gpu", "--disable-background-networking", "--disable-dev-shm-usage",
               "--autoplay-policy=no-user-gesture-required"],
    });
});

after(async () => {
    if (browser)
        await browser.close();
    if (server)
        server.close();
    if (mediaDir)
        fs.rmSync(mediaDir, { recursive: true, force: true });
});

test("the control bar shows play, volume, current time and duration, rate and full screen", async () => {
    // The player window's page area at its smallest (404 x 400, without the bars).
    for (const viewport of [{ width: 958, height: 436 }, { width: 402, height: 316 }]) {
        const page = await browser.newPage({ viewport });
        const errors = [];
        page.on("pageerror", (error) => errors.push(String(error)));
        await page.goto(`${baseUrl}/playerweb.html`);
        const frame = page.frameLocator("iframe");
        await frame.locator(".vjs-big-play-button").click();
        await frame.locator(".video-js.vjs-has-started").waitFor();
        await page.mouse.move(viewport.width / 2, viewport.height / 2);

        const order = ["vjs-play-control", "vjs-volume-menu-button", "vjs-current-time", "vjs-time-divider",
                       "vjs-duration", "vjs-progress-control", "vjs-playback-rate", "vjs-fullscreen-control"];
        const shown = await frame.locator(".vjs-control-bar").evaluate((bar, names) => {
            const barBox = bar.getBoundingClientRect();
            return Array.from(bar.children).filter((e) => {
                const r = e.getBoundingClientRect();
                return getComputedStyle(e).display !== "none" && r.width > 0 && r.left >= barBox.left - 1
                    && r.right <= barBox.right + 1;
            }).map((e) => names.find((n) => e.classList.contains(n)) || e.className);
        }, order);
        assert.deepEqual(shown, order, JSON.stringify(viewport));

        // The times read as minutes and seconds; the duration is the clip's.
        const times = async () => frame.locator(".vjs-control-bar").evaluate((bar) => ["current-time", "duration"].map(
            (n) => (bar.querySelector(`.vjs-${n}-display`).textContent.match(/\d+:\d\d/) || [""])[0]));
        let read = await times();
        for (let i = 0; i < 50 && read[1] !== "0:03"; ++i) {
            await page.waitForTimeout(100);
            read = await times();
        }
        assert.equal(read[1], "0:03", JSON.stringify(read));
        assert.match(read[0], /^0:0[0-3]$/);
        assert.equal(await frame.locator(".vjs-time-divider").innerText(), "/");
        // The rate sits in its settings menu: 0.5, 1, 1.5 and 2.
        assert.equal(await frame.locator(".vjs-playback-rate").getAttribute("title"), "Settings");
        const rates = await frame.locator(".vjs-playback-rate .vjs-menu-item").evaluateAll(
            (items) => items.map((e) => e.textContent.replace(/[^0-9.x]/g, "")));
        assert.deepEqual(rates.sort(), ["0.5x", "1.5x", "1x", "2x"]);
        assert.deepEqual(errors, []);
        await page.close();
    }
});

test("the poster's play button pulses with what the compositor animates by itself", async () => {
    // The pulse runs for as long as the poster shows; an animation of anything
    // but transform and opacity repaints the page for every frame.
    const page = await browser.newPage({ viewport: { width: 958, height: 436 } });
    await page.goto(`${baseUrl}/playerweb.html`);
    const frame = page.frameLocator("iframe");
    const button = frame.locator(".vjs-big-play-button");
    await button.waitFor();
    const animated = await frame.locator(".video-js").evaluate((player) => {
        const seen = [];
        for (const animation of player.getAnimations({ subtree: true })) {
            const target = animation.effect.target;
            const pseudo = animation.effect.pseudoElement || "";
            const properties = new Set();
            for (const keyframe of animation.effect.getKeyframes())
                for (const key of Object.keys(keyframe))
                    if (!["offset", "computedOffset", "easing", "composite"].includes(key))
                        properties.add(key);
            seen.push({ on: target.className + pseudo, properties: Array.from(properties).sort(),
                        iterations: animation.effect.getTiming().iterations });
        }
        return seen;
    });
    const pulses = animated.filter((a) => a.iterations === Infinity);
    assert.ok(pulses.length > 0, JSON.stringify(animated));
    for (const pulse of pulses)
        assert.deepEqual(pulse.properties.filter((p) => p !== "opacity" && p !== "transform"), [],
                         JSON.stringify(pulse));

    // The ring grows out of the button's edge and leaves the button's own disc
    // alone: at its widest it reaches 24 pixels beyond the edge, never inside.
    const geometry = await button.evaluate((b) => {
        const ring = b.querySelector(".vjs-pulse-ring");
        const box = b.getBoundingClientRect();
        const outer = ring.getBoundingClientRect();
        const mask = getComputedStyle(ring).webkitMaskImage || getComputedStyle(ring).maskImage;
        return { button: box.width, ring: outer.width, centred: Math.abs((outer.left + outer.right) - (box.left + box.right)),
                 mask };
    });
    assert.equal(geometry.button, 96);
    assert.equal(geometry.ring, 96 + 2 * 24);
    assert.ok(geometry.centred < 1, JSON.stringify(geometry));
    assert.match(geometry.mask, /radial-gradient\(.*rgba\(0, 0, 0, 0\) 47\.5px.*48px\)/);
    await page.close();
});
