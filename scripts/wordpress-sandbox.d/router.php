<?php
// Router for PHP's built-in web server: real files are served as they are, real .php files run,
// and every other path (pretty permalinks, /wp-json/...) goes to WordPress's index.php.
//
// The document root links Debian's /usr/share/wordpress, and PHP resolves symlinks in __DIR__,
// so without this WordPress would find Debian's own wp-config.php instead of the sandbox's.
define('ABSPATH', rtrim($_SERVER['DOCUMENT_ROOT'], '/') . '/');

$sandbox_path = rawurldecode((string) parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH));
if ($sandbox_path === '' || $sandbox_path[0] !== '/') {
    $sandbox_path = '/';
}
// Nothing outside the document root, whatever the request says.
if (str_contains($sandbox_path, "\0") || preg_match('#(^|/)\.\.(/|$)#', $sandbox_path)) {
    http_response_code(400);
    exit;
}

$sandbox_target = ABSPATH . ltrim($sandbox_path, '/');
$sandbox_script = null;
if (is_dir($sandbox_target) && !str_ends_with($sandbox_path, '/')) {
    // Relative links in wp-admin only work below the directory's own address.
    $sandbox_query = parse_url($_SERVER['REQUEST_URI'], PHP_URL_QUERY);
    header('Location: ' . $sandbox_path . '/' . ($sandbox_query === null ? '' : '?' . $sandbox_query), true, 301);
    exit;
} elseif (is_dir($sandbox_target) && is_file($sandbox_target . 'index.php')) {
    $sandbox_script = $sandbox_target . 'index.php';
    $sandbox_name = $sandbox_path . 'index.php';
} elseif (is_file($sandbox_target) && str_ends_with($sandbox_target, '.php')) {
    $sandbox_script = $sandbox_target;
    $sandbox_name = $sandbox_path;
} elseif (is_file($sandbox_target)) {
    return false;
} else {
    $sandbox_script = ABSPATH . 'index.php';
    $sandbox_name = '/index.php';
}

// WordPress reads these to work out which script runs; the server set them to the router.
$_SERVER['SCRIPT_FILENAME'] = $sandbox_script;
$_SERVER['SCRIPT_NAME'] = $sandbox_name;
$_SERVER['PHP_SELF'] = $sandbox_name;
chdir(dirname($sandbox_script));
unset($sandbox_path, $sandbox_target, $sandbox_name);
// At file scope on purpose: WordPress expects its globals to be globals.
require $sandbox_script;
