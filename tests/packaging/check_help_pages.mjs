// Checks help pages as a browser and a validator see them: axe-core run in headless Chromium
// must report no violation, and html-validate must find the page valid. A page made to fail
// (bad_page.htm) is checked first and must fail both, so a checker that silently sees nothing
// fails the run.
//
//   usage: node check_help_pages.mjs NODE_MODULES_DIR PAGE...
// Prints one line per page and a closing "N passed, M failed"; exits 1 when any page failed.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const [modules, ...pages] = process.argv.slice(2);
if (!modules || pages.length === 0) {
  console.error("usage: node check_help_pages.mjs NODE_MODULES_DIR PAGE...");
  process.exit(2);
}
const axeScript = path.join(modules, "axe-core", "axe.min.js");
const validator = path.join(modules, ".bin", "html-validate");
const chromium = process.env.CHROMIUM || "chromium";

// The violations axe reports for a page, read back from the DOM that Chromium dumps once the
// audit has finished. Throws when the audit did not run.
function axeViolations(page) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "ddx-axe-"));
  try {
    const html = fs.readFileSync(page, "utf8");
    const probe =
      `<script src="${path.resolve(axeScript)}"></script>\n` +
      "<script>axe.run(document).then(r => { const out = document.createElement('pre');" +
      " out.id = 'axe-result'; out.textContent = JSON.stringify(r.violations.map(v =>" +
      " ({ id: v.id, help: v.help, nodes: v.nodes.map(n => n.target.join(' ')) })));" +
      " document.body.appendChild(out); });</script>\n";
    if (!html.includes("</body>")) throw new Error("no </body> to run the audit before");
    const copy = path.join(work, path.basename(page));
    fs.writeFileSync(copy, html.replace("</body>", probe + "</body>"));
    const args = [
      "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", `--user-data-dir=${path.join(work, "profile")}`,
      "--virtual-time-budget=20000", "--dump-dom", `file://${copy}`,
    ];
    if (process.getuid && process.getuid() === 0) args.unshift("--no-sandbox");
    const dom = execFileSync(chromium, args, {
      encoding: "utf8", stdio: ["ignore", "pipe", "pipe"], timeout: 120000,
    });
    const match = dom.match(/<pre id="axe-result">([\s\S]*?)<\/pre>/);
    if (!match) throw new Error("axe-core did not report (is Chromium working?)");
    const text = match[1].replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">")
      .replace(/&amp;/g, "&");
    return JSON.parse(text);
  } finally {
    fs.rmSync(work, { recursive: true, force: true });
  }
}

// html-validate's report on a page; empty when the page is valid.
function validationErrors(page) {
  try {
    execFileSync(validator, ["--config", path.join(here, "htmlvalidate.json"), page], {
      encoding: "utf8", stdio: ["ignore", "pipe", "pipe"],
    });
    return "";
  } catch (e) {
    if (e.status === undefined || e.status === null) throw e;
    return `${e.stdout}${e.stderr}`.trim();
  }
}

const bad = path.join(here, "bad_page.htm");
const badViolations = axeViolations(bad);
const badErrors = validationErrors(bad);
if (badViolations.length === 0 || badErrors === "") {
  console.error(`the checker passed ${bad}, which it must fail: ` +
    `${badViolations.length} axe violations, validator said "${badErrors}"`);
  process.exit(1);
}

let passed = 0, failed = 0;
for (const page of pages) {
  const problems = [];
  try {
    for (const v of axeViolations(page)) problems.push(`axe ${v.id}: ${v.help} (${v.nodes.join(", ")})`);
  } catch (e) {
    problems.push(`axe: ${e.message}`);
  }
  const errors = validationErrors(page);
  if (errors) problems.push(`html-validate:\n${errors}`);
  if (problems.length === 0) {
    ++passed;
    console.log(`ok ${page}`);
  } else {
    ++failed;
    console.log(`FAILED ${page}`);
    for (const p of problems) console.log(`  ${p}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
