// The frame's player, built on Video.js (bundled before this script by the
// build). It announces itself to the page with "init", builds the player when
// the page answers with the options, and reports what the player does.
(function () {
    "use strict";

    var player = null;

    function post(message, data) {
        window.parent.postMessage({ message: message, data: data }, "*");
    }

    // "#rrggbb" at an opacity, as a CSS colour.
    function rgba(hex, alpha) {
        var m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(hex));
        if (!m)
            return hex;
        return "rgba(" + parseInt(m[1], 16) + ", " + parseInt(m[2], 16) + ", " + parseInt(m[3], 16) + ", " +
            alpha + ")";
    }

    function applyColors(holder, options) {
        var base = options.colorBase || "#250864";
        var text = options.colorText || "#ffffff";
        var hover = options.colorHover || "#7f54f8";
        holder.style.setProperty("--player-base", rgba(base, 0.7));
        holder.style.setProperty("--player-text", text);
        holder.style.setProperty("--player-loader", rgba(text, 0.4));
        holder.style.setProperty("--player-hover", hover);
        holder.style.setProperty("--player-level", options.threeColorsMode ? hover : text);
    }

    function build(options) {
        if (player)
            return;
        var holder = document.getElementById("holder");
        applyColors(holder, options);

        var video = document.createElement("video");
        video.className = "video-js vjs-vellaro";
        if (options.playButtonStyle === "pulsing")
            video.className += " vjs-pulsing";
        if (!options.playButton)
            video.className += " vjs-no-play-button";
        video.setAttribute("preload", "auto");
        if (options.customPoster)
            video.setAttribute("poster", options.customPoster);
        holder.appendChild(video);

        player = videojs(video, {
            controls: true,
            autoplay: false,
            preload: "auto",
            inactivityTimeout: 2500,
            playbackRates: [0.5, 1, 1.5, 2],
            controlBar: {
                children: ["playToggle", "volumeMenuButton", "currentTimeDisplay", "timeDivider",
                    "durationDisplay", "progressControl", "playbackRateMenuButton", "fullscreenToggle"]
            }
        });
        player.src({ src: options.customUrl, type: "video/mp4" });
        player.volume(1.0);

        // The big play button shows our mark, and the ring of its pulse.
        var big = player.getChild("bigPlayButton");
        if (big) {
            var ring = document.createElement("span");
            ring.className = "vjs-pulse-ring";
            big.el().appendChild(ring);
            var ns = "http://www.w3.org/2000/svg";
            var svg = document.createElementNS(ns, "svg");
            svg.setAttribute("viewBox", "0 0 39 39");
            svg.setAttribute("class", "vjs-kwb-play");
            var use = document.createElementNS(ns, "use");
            use.setAttributeNS("http://www.w3.org/1999/xlink", "xlink:href", "#kwb-play");
            svg.appendChild(use);
            big.el().appendChild(svg);
        }
        var rate = player.controlBar && player.controlBar.getChild("playbackRateMenuButton");
        if (rate)
            rate.el().setAttribute("title", "Settings");

        player.ready(function () { post("ready"); });
        player.on("play", function () { post("isPlaying", true); });
        player.on("pause", function () { post("isPlaying", false); });
        player.on("volumechange", function () { post("volume", player.muted() ? 0 : player.volume()); });
        player.on("timeupdate", function () { post("currentSecond", player.currentTime()); });
        player.on("ended", function () { post("isComplete"); });
        player.on("dispose", function () { post("destroy"); });
    }

    window.addEventListener("message", function (event) {
        if (event.source !== window.parent)
            return;
        var payload = event.message ? event.message : event.data;
        if (payload && payload.message === "init" && payload.data)
            build(payload.data);
    });

    post("init");
})();
