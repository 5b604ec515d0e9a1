// ESLint for the page (browser modules) and the browser tests (Node, with
// callbacks that run inside the page). The packages live in tools/lint, which
// scripts/bootstrap installs with `npm ci`; `make lint` runs it.
import { createRequire } from "node:module";

const require = createRequire(new URL("./tools/lint/package.json", import.meta.url));
const js = require("@eslint/js");
const globals = require("globals");

export default [
    { ignores: ["**/node_modules/**", "build/**", "build-*/**"] },
    js.configs.recommended,
    {
        // `const { id, ...rest } = r` is how a member is left out of a copy.
        rules: { "no-unused-vars": ["error", { ignoreRestSiblings: true }] },
    },
    {
        files: ["src/app/web/js/**/*.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
        // A module holds one concept and a function one step: past these
        // sizes they are two. The city tables are data written by a script.
        ignores: ["src/app/web/js/cities.js"],
        rules: {
            "max-lines": ["error", { max: 300 }],
            "max-lines-per-function": ["error", { max: 80 }],
        },
    },
    {
        files: ["src/app/web/js/cities.js"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.browser },
    },
    {
        files: ["tests/e2e/**/*.mjs", "eslint.config.js"],
        // The tests hand functions to page.evaluate, which run in the browser.
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: { ...globals.node, ...globals.browser } },
    },
    {
        // The MCP server's tests and what the node tests share: Node alone.
        files: ["tests/mcp/**/*.mjs", "tests/support/**/*.mjs"],
        languageOptions: { ecmaVersion: 2022, sourceType: "module", globals: globals.node },
    },
];
