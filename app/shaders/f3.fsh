// Pass 3, third-nearest feature point: as pass 2, against the second-nearest distance that
// prevMap (pass 2's result) holds in its alpha channel.
uniform sampler2D prevMap;

void main()
{
    vec2 here = gl_FragCoord.xy / 512.0;
    float d = distance(here, gl_TexCoord[0].xy);
    if (d <= texture2D(prevMap, here).a)
        discard;
    gl_FragDepth = d;
    gl_FragColor = vec4(vec3(d * 4.5), d);
}
