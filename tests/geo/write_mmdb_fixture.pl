#!/usr/bin/perl
# Writes a small MaxMind DB for the geolocation tests, in one of two layouts:
#   write_mmdb_fixture.pl maxmind OUT   MaxMind's own (nested maps, doubles, IPv6 tree)
#   write_mmdb_fixture.pl flat OUT      flat keys, float coordinates, IPv4 tree
# An optional third argument sets the record size of the search tree (24, 28
# or 32 bits; 28 by default).
use strict;
use warnings;
use utf8;
use MaxMind::DB::Writer::Tree;

my ($layout, $out, $record_size) = @ARGV;
$record_size //= 28;
die "usage: $0 maxmind|flat OUT [24|28|32]\n"
    unless $out && ($layout eq 'maxmind' || $layout eq 'flat') && $record_size =~ /^(24|28|32)$/;

# network => [city, country code, latitude, longitude]; undef leaves the field out.
my %places = (
    '192.0.2.0/24'    => ['Tokyo', 'JP', 35.685, 139.7514],
    '198.51.100.0/24' => [undef, 'US', undef, undef],
    '203.0.113.0/24'  => ["Z\x{fc}rich", 'CH', 47.3667, 8.55],
    '100.64.0.0/24'   => ['Nowhere', undef, -33.5, -70.25],
    '100.64.1.0/24'   => ['Solo', undef, undef, undef],
);

my %types = $layout eq 'maxmind'
    ? (city => 'map', names => 'map', en => 'utf8_string', country => 'map', iso_code => 'utf8_string',
       location => 'map', latitude => 'double', longitude => 'double')
    : (city => 'utf8_string', country_code => 'utf8_string', latitude => 'float', longitude => 'float',
       timezone => 'utf8_string');

my $tree = MaxMind::DB::Writer::Tree->new(
    ip_version => $layout eq 'maxmind' ? 6 : 4,
    record_size => $record_size,
    database_type => $layout eq 'maxmind' ? 'GeoIP2-City' : 'city ipv4',
    languages => ['en'],
    description => { en => 'Orvanta test fixture' },
    map_key_type_callback => sub { $types{ $_[0] } },
    remove_reserved_networks => 0,
);

while (my ($network, $p) = each %places) {
    my ($city, $code, $lat, $lon) = @$p;
    my %record;
    if ($layout eq 'maxmind') {
        $record{city} = { names => { en => $city } } if defined $city;
        $record{country} = { iso_code => $code } if defined $code;
        $record{location} = { latitude => $lat, longitude => $lon } if defined $lat;
    } else {
        $record{city} = $city // '';
        $record{country_code} = $code // '';
        @record{qw(latitude longitude)} = ($lat, $lon) if defined $lat;
        $record{timezone} = 'UTC';
    }
    $tree->insert_network($network, \%record);
}

open my $fh, '>:raw', $out or die "cannot write $out: $!\n";
$tree->write_tree($fh);
close $fh or die "cannot write $out: $!\n";
