<?php
// Installs the sandbox site from the command line, in two runs because the second needs a
// WordPress that loads as an installed site:
//   php install.php site DOCROOT    creates the tables and the administrator
//   php install.php finish DOCROOT  sets pretty permalinks and prints a new application password
// The site address and the administrator's details arrive in the environment (SANDBOX_*).
if ($argc !== 3 || !in_array($argv[1], ['site', 'finish'], true) || !is_dir($argv[2])) {
    fwrite(STDERR, "usage: install.php site|finish DOCROOT\n");
    exit(2);
}
$phase = $argv[1];

function sandbox_env(string $name): string
{
    $value = getenv('SANDBOX_' . $name);
    if ($value === false || $value === '') {
        fwrite(STDERR, "install.php: SANDBOX_$name is not set\n");
        exit(2);
    }
    return $value;
}

$site_url = sandbox_env('SITE_URL');
$admin_user = sandbox_env('ADMIN_USER');

// The document root's entries are links into /usr/share/wordpress: see router.php.
define('ABSPATH', rtrim($argv[2], '/') . '/');
// WordPress looks at the request even on the command line.
$_SERVER['HTTP_HOST'] = (string) parse_url($site_url, PHP_URL_HOST) . ':' . (string) parse_url($site_url, PHP_URL_PORT);
$_SERVER['SERVER_NAME'] = (string) parse_url($site_url, PHP_URL_HOST);
$_SERVER['SERVER_PORT'] = (string) parse_url($site_url, PHP_URL_PORT);
$_SERVER['REQUEST_URI'] = '/';
$_SERVER['REQUEST_METHOD'] = 'GET';

if ($phase === 'site') {
    define('WP_INSTALLING', true);
    require ABSPATH . 'wp-load.php';
    // No mail to the administrator: the machine has no mailer, and nobody reads it.
    function wp_new_blog_notification() {}
    require_once ABSPATH . 'wp-admin/includes/upgrade.php';
    // Otherwise wp_install probes the (not yet running) site over HTTP to test permalinks;
    // the finish phase sets them.
    add_filter('pre_option_permalink_structure', fn() => '/%postname%/');
    $result = wp_install('Quillmate sandbox', $admin_user, sandbox_env('ADMIN_EMAIL'), false, '',
                         sandbox_env('ADMIN_PASSWORD'));
    if (empty($result['user_id'])) {
        fwrite(STDERR, "install.php: wp_install created no administrator\n");
        exit(1);
    }
    exit(0);
}

require ABSPATH . 'wp-load.php';
$user = get_user_by('login', $admin_user);
if (!$user) {
    fwrite(STDERR, "install.php: no user $admin_user\n");
    exit(1);
}
global $wp_rewrite;
$wp_rewrite->set_permalink_structure('/%postname%/');
flush_rewrite_rules(false);
$created = WP_Application_Passwords::create_new_application_password($user->ID, ['name' => 'Quillmate sandbox']);
if (is_wp_error($created)) {
    fwrite(STDERR, 'install.php: ' . $created->get_error_message() . "\n");
    exit(1);
}
echo $created[0], "\n";
