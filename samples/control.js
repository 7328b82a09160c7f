// The lane display's control page. It reads the settings from "/getAllSettings", listens on a
// websocket to the display's pushed messages (the settings, the pages, the screenshot, the
// video status and the loyalty notices) and sends the display's routes from its buttons and
// check boxes.
//
// A classic script (the server sends every file but a style sheet as text/html, which a module
// script refuses). Only the display's own info texts are inserted as markup; every other value
// is set as text, so names from templates, settings and the pages file cannot add markup.
(function () {
  "use strict";

  const FirstReconnectPauseMs = 1000;
  const MaxReconnectPauseMs = 10000;
  const ClockIntervalMs = 1000;

  let reconnectPauseMs = FirstReconnectPauseMs;
  let socket = null;
  let connectedBefore = false;

  // ---- small DOM helpers ----

  function byId(id) {
    return document.getElementById(id);
  }

  function element(tag, className, text) {
    const node = document.createElement(tag);
    if (className)
      node.className = className;
    if (text !== undefined)
      node.textContent = String(text);
    return node;
  }

  function setText(id, text) {
    byId(id).textContent = String(text);
  }

  function asArray(value) {
    return Array.isArray(value) ? value : [];
  }

  // The pages file's flags: "1" or "true" in any case.
  function isTrue(value) {
    return /^(true|1)$/i.test(String(value));
  }

  function yesNo(value) {
    return value === true ? "yes" : "no";
  }

  // A picture as the server finds it: "/graphics/…" as it is; anything else by its file name
  // (the last part of a path of either slash), which the server looks up in its search
  // folders. A query (a screenshot's cache breaker) is kept.
  function pictureUrl(name) {
    if (typeof name !== "string" || name === "")
      return "";
    const queryAt = name.indexOf("?");
    const path = (queryAt < 0 ? name : name.slice(0, queryAt)).replace(/\\/g, "/");
    const query = queryAt < 0 ? "" : name.slice(queryAt);
    if (path.startsWith("/graphics/"))
      return path + query;
    return "/" + encodeURIComponent(path.slice(path.lastIndexOf("/") + 1)) + query;
  }

  // An image element for the picture; one that does not load is hidden.
  function picture(name, className) {
    const image = element("img", className);
    image.alt = "";
    image.addEventListener("error", () => { image.hidden = true; });
    const url = pictureUrl(name);
    if (url)
      image.src = url;
    else
      image.hidden = true;
    return image;
  }

  function showError(text) {
    const error = byId("error");
    error.textContent = text;
    error.hidden = false;
  }

  function clearError() {
    byId("error").hidden = true;
  }

  // ---- requests ----

  // Sends a route and shows its answer text; resolves to the answer text, or null when the
  // request failed.
  function sendRoute(path, params) {
    const target = params ? path + "?" + new URLSearchParams(params) : path;
    return fetch(target, { cache: "no-store" })
      .then((response) => response.text().then((text) => {
        const shown = text === "" ? "(empty)" : text;
        setText("answer", path + ": " + (response.ok ? shown : response.status + " " + shown));
        return response.ok ? text : null;
      }))
      .catch((error) => {
        setText("answer", path + ": " + error.message);
        return null;
      });
  }

  // The settings come as the body, in the display's code page with its charset label, which
  // the browser decodes.
  function loadSettings() {
    return fetch("/getAllSettings", { cache: "no-store" })
      .then((response) => {
        if (!response.ok)
          throw new Error(response.status + " " + response.statusText);
        return response.text();
      })
      .then((text) => {
        showSettings(JSON.parse(text));
      })
      .catch((error) => {
        showError("The settings could not be read: " + error.message);
      });
  }

  // An empty answer: the pages come over the websocket, to every client.
  function loadPages() {
    return fetch("/loadAllPages", { cache: "no-store" })
      .then((response) => {
        if (!response.ok)
          throw new Error(response.status + " " + response.statusText);
      })
      .catch((error) => {
        showError("The pages could not be requested: " + error.message);
      });
  }

  // Posts the one switched picture in the settings message's form: the slide show and the side
  // bars hold only that picture, so that nothing switched meanwhile from another page is
  // switched back, and no side bar that the display cannot name stops the display's walk through
  // the side bars before it reaches the switched one. A form body, as the server takes it. Then
  // reads the settings again; a failed request restores the box.
  function switchPicture(box, name, ssv, banners) {
    const wanted = box.checked;
    const body = new URLSearchParams();
    body.set("ssv", JSON.stringify(ssv));
    body.set("banners", JSON.stringify(banners));
    box.disabled = true;
    fetch("/setBannersActive", { method: "POST", body: body, cache: "no-store" })
      .then((response) => {
        if (!response.ok)
          throw new Error(response.status + " " + response.statusText);
        clearError();
        return loadSettings();
      })
      .catch((error) => {
        box.checked = !wanted;
        showError("Switching " + name + " failed: " + error.message);
      })
      .finally(() => {
        box.disabled = false;
      });
  }

  // ---- the settings ----

  function showSettings(settings) {
    if (!settings || typeof settings !== "object" || Array.isArray(settings))
      throw new Error("the settings are no object");
    showInfo(settings.InfoText);
    showModules(settings.activeModules);
    showSidebars(settings);
    showSlideShow(settings);
    showCarDetector(settings.CarDetector);
    showAvatars(settings.avatars);
    showPeers(settings.master, settings.localZUVInstances);
  }

  // The master flag of this display and the other displays of the site it knows.
  function showPeers(master, peers) {
    setText("master", yesNo(master));
    const list = byId("peers");
    list.replaceChildren();
    for (const peer of asArray(peers)) {
      if (!peer || typeof peer !== "object")
        continue;
      const item = element("li", "peer",
        String(peer.ip) + " (display " + String(peer.id) + ")" + (peer.isMaster === true ? ", master" : ""));
      item.dataset.ip = String(peer.ip);
      item.dataset.master = yesNo(peer.isMaster);
      list.append(item);
    }
  }

  function showInfo(infoTexts) {
    const info = byId("info");
    info.replaceChildren();
    for (const entry of asArray(infoTexts)) {
      const part = element("div", "info-text");
      // The display's own markup: the clock's place and the address's highlighted part.
      part.innerHTML = entry && typeof entry.txt === "string" ? entry.txt : "";
      info.append(part);
    }
    showClock();
  }

  function showClock() {
    const clock = byId("DateTime");
    if (clock)
      clock.textContent = new Date().toLocaleString();
  }

  function showModules(activeModules) {
    const list = byId("modules");
    list.replaceChildren();
    for (const name of String(activeModules || "").split(",")) {
      if (name !== "")
        list.append(element("li", "", name));
    }
  }

  // A check box for one library picture, with the picture and its name.
  function pictureSwitch(name, checked, onChange) {
    const item = element("li");
    const label = element("label");
    const box = element("input");
    box.type = "checkbox";
    box.checked = checked;
    box.dataset.name = name;
    box.addEventListener("change", () => onChange(box));
    label.append(box, picture(name, "thumbnail"), element("span", "", name));
    item.append(label);
    return item;
  }

  function showSidebars(settings) {
    const sidebars = asArray(settings.sidebars);
    const container = byId("sidebars");
    container.replaceChildren();
    sidebars.forEach((sidebar) => {
      const article = element("article", "sidebar");
      article.dataset.id = String(sidebar.id);
      article.append(element("h3", "", sidebar.id + (sidebar.visible ? "" : " (not on screen)")));
      article.append(picture(sidebar.currentImage, "current"));
      const list = element("ul", "library");
      asArray(sidebar.library).forEach((item) => {
        list.append(pictureSwitch(String(item.SIDEBARName), item.Active === true, (box) => {
          const switched = { ...sidebar, library: [{ ...item, Active: box.checked }] };
          switchPicture(box, item.SIDEBARName, { images: [] }, [switched]);
        }));
      });
      article.append(list);
      container.append(article);
    });
  }

  function showSlideShow(settings) {
    const ssv = settings.ssv && typeof settings.ssv === "object" ? settings.ssv : {};
    const current = typeof ssv.currentslide === "string" ? ssv.currentslide : "";
    const currentSlide = byId("current-slide");
    const url = pictureUrl(current);
    currentSlide.hidden = url === "";
    if (url)
      currentSlide.src = url;
    else
      currentSlide.removeAttribute("src");
    const name = current.slice(current.replace(/\\/g, "/").lastIndexOf("/") + 1);
    setText("current-slide-name", (name || "no slide") + (ssv.active ? "" : " (slide show off)"));

    const images = asArray(ssv.images);
    const list = byId("slides");
    list.replaceChildren();
    images.forEach((image) => {
      list.append(pictureSwitch(String(image.SSVName), image.SSVActive === true, (box) => {
        const switched = { ...image, SSVActive: box.checked };
        switchPicture(box, image.SSVName, { images: [switched] }, []);
      }));
    });
  }

  // A button per avatar picture (found in "graphics/avatars/"); the one shown is marked. A click
  // asks the display to show it and reads the settings again.
  function showAvatars(avatars) {
    const list = byId("avatars");
    list.replaceChildren();
    asArray(avatars).forEach((avatar) => {
      const name = String(avatar.filename);
      const button = element("button", avatar.active === true ? "avatar active" : "avatar");
      button.type = "button";
      button.dataset.name = name;
      button.append(picture("/graphics/avatars/" + encodeURIComponent(name), "thumbnail"),
                    element("span", "", name + (avatar.active === true ? " (shown)" : "")));
      button.addEventListener("click", () => {
        button.disabled = true;
        sendRoute("/setAvatar", { filename: name })
          .then((answer) => (answer === null ? null : loadSettings()))
          .finally(() => { button.disabled = false; });
      });
      const item = element("li");
      item.append(button);
      list.append(item);
    });
    if (list.childElementCount === 0)
      list.append(element("li", "notes", "The template offers no avatar."));
  }

  // The member is there only while the display has a car detector.
  function showCarDetector(detector) {
    const present = detector !== null && typeof detector === "object";
    byId("car-detector-flags").hidden = !present;
    if (!present)
      return;
    setText("car-detector-active", yesNo(detector.Active));
    setText("car-is-present", yesNo(detector.CarIsPresent));
  }

  // ---- the pages ----

  function showPages(pages) {
    const container = byId("pages");
    container.replaceChildren();
    for (const page of asArray(pages)) {
      const id = String(page.id);
      const article = element("article", "page");
      article.id = "page-" + id;
      article.dataset.id = id;
      article.append(element("h3", "", page.name));
      const notes = ["ID " + id];
      if (isTrue(page.mainPage))
        notes.push("main page");
      if (isTrue(page.displayOnZuv))
        notes.push("on the display");
      article.append(element("p", "notes", notes.join(" · ")), picture(page.image, "thumbnail"));
      const buttons = element("nav", "page-buttons");
      for (const button of asArray(page.pages)) {
        const link = element("button", "page-button");
        link.type = "button";
        link.dataset.link = String(button.id);
        link.append(picture(button.image, "thumbnail"), element("span", "", button.name));
        link.addEventListener("click", () => showPage(String(button.id)));
        buttons.append(link);
      }
      article.append(buttons);
      container.append(article);
    }
  }

  function showPage(id) {
    for (const page of document.querySelectorAll("#pages .page"))
      page.classList.toggle("selected", page.dataset.id === id);
    const target = byId("page-" + id);
    if (target)
      target.scrollIntoView({ behavior: "smooth", block: "nearest" });
  }

  // ---- pushed messages ----

  const PushedMessages = {
    Pages: (message) => showPages(message.pages),
    Image: (message) => {
      const shot = asArray(message.images)[0];
      if (!shot)
        return;
      const screenshot = byId("screenshot");
      screenshot.src = pictureUrl(shot.src);
      screenshot.width = Number(shot.width) || 0;
      screenshot.height = Number(shot.height) || 0;
      screenshot.hidden = false;
      byId("no-screenshot").hidden = true;
    },
    VideoStatus: (message) => setText("video-status", message.status),
    showFid: (message) => {
      setText("fid-code", message.fid);
      byId("fid").classList.toggle("error", message.error === true);
      byId("fid").hidden = false;
    },
    hideFid: () => {
      byId("fid").hidden = true;
    },
  };

  // The settings arrive as the dispatch array of "/getAllSettings", its response the settings
  // as a JSON text; everything else as an object with its type. Unknown or unparsable
  // messages are ignored.
  function handleMessage(text) {
    try {
      const message = JSON.parse(text);
      if (Array.isArray(message)) {
        for (const answer of message) {
          if (answer && answer.route === "/getAllSettings" && typeof answer.response === "string")
            showSettings(JSON.parse(answer.response));
        }
      } else if (message && Object.prototype.hasOwnProperty.call(PushedMessages, message.type)) {
        PushedMessages[message.type](message);
      }
    } catch (error) {
      console.warn("message ignored: " + error.message);
    }
  }

  // ---- the websocket ----

  function showConnection(state, text) {
    const connection = byId("connection");
    connection.dataset.state = state;
    connection.textContent = text;
  }

  // Once open, the pages are asked for (a request sent earlier would lose them); after a
  // reconnection the settings too, which may have changed meanwhile.
  function connect() {
    showConnection("connecting", "connecting");
    const scheme = location.protocol === "https:" ? "wss://" : "ws://";
    const ws = new WebSocket(scheme + location.host + "/");
    socket = ws;
    ws.addEventListener("open", () => {
      reconnectPauseMs = FirstReconnectPauseMs;
      showConnection("connected", "connected");
      loadPages();
      if (connectedBefore)
        loadSettings();
      connectedBefore = true;
    });
    ws.addEventListener("message", (event) => {
      if (typeof event.data === "string")
        handleMessage(event.data);
    });
    ws.addEventListener("close", () => {
      if (socket !== ws)
        return;
      socket = null;
      const pause = reconnectPauseMs;
      reconnectPauseMs = Math.min(reconnectPauseMs * 2, MaxReconnectPauseMs);
      showConnection("closed", "reconnecting in " + Math.round(pause / 1000) + " s");
      setTimeout(connect, pause);
    });
  }

  // ---- start ----

  function wireButtons() {
    byId("hide").addEventListener("click", () => sendRoute("/hide"));
    byId("show").addEventListener("click", () => sendRoute("/show"));
    for (const [id, status] of [["video-on", "true"], ["video-off", "false"]]) {
      byId(id).addEventListener("click", () => {
        sendRoute("/setVideoStatus", { status: status }).then((text) => {
          if (text)
            setText("video-status", text);
        });
      });
    }
    byId("car-detector").addEventListener("click", () => sendRoute("/changeCarDetectorStatus"));
  }

  wireButtons();
  setInterval(showClock, ClockIntervalMs);
  connect();
  loadSettings();
})();
